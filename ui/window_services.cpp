/*
 * Fills the window's service table with the real system implementations. Some entries are plain
 * pointers to objects that live elsewhere, which the table does not own; others are callables that
 * do their work only when the window invokes them.
 */
#include "ui/window_services.h"
#include "arp/arp_system.h"

#include "devices/device_store.h"
#include "mac_vendors/mac_vendors.h"
#include "names/name_chain.h"
#include "notify/desktop_notifier.h"
#include "platform/socket_layer.h"

#include <QDialog>
#include <QMenu>

namespace trellion::ui {

WindowServices systemWindowServices()
{
    // Created on the first call and kept until the program ends, so the raw pointer handed out
    // below stays valid and every returned table shares one store.
    static auto settings = platform::makeUserSettingsStore();
    WindowServices services;
    services.adapters = &platform::systemAdapterSource();
    services.hostNames = &platform::systemHostNameSource();
    services.openSocket = platform::canOpenDatagramSocket;
    services.settings = settings.get();
    services.messages = &systemMessagePresenter();
    services.urlOpener = &systemUrlOpener();
    // A resolver per scan: the helper program takes one sweep's questions per start.
    services.arpResolver = [] {
        return std::shared_ptr<arp::ArpResolver>(arp::makeSystemArpResolver());
    };
    services.names = &platform::systemNameLookup();
    services.nearbyNames = names::sweepNearbyNames();
    services.recording = recording::RecorderSettings{devices::storeLocation(),
                                                     mac_vendors::DefaultRegistryDirectory, [] {
                                                         // The notifier is made when this callable runs, not
                                                         // while the table is being filled.
                                                         return notify::makeSessionNotifier();
                                                     }};
    services.runModal = [](QDialog& dialog) {
        // exec() runs its own event loop and returns once the dialog is closed, so the caller
        // waits here while the interface keeps responding.
        dialog.exec();
    };
    services.saveDialog = &systemSaveDialog();
    services.opener = &systemOpener();
    services.startVersionCheck = [](update::VersionNoticeSink announce) {
        trellion::update::startVersionCheck(update::fetchFromUpdateHost, std::move(announce));
    };
    services.clipboard = &systemClipboard();
    services.runPopupMenu = [](QMenu& menu, const QPoint& at) {
        menu.exec(at);
    };
    return services;
}

} // namespace trellion::ui
