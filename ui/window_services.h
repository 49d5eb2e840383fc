#pragma once

#include "arp/shared/arp_resolver.h"
#include "names/nearby_names.h"
#include "platform/adapters.h"
#include "platform/name_lookup.h"
#include "platform/settings_store.h"
#include "recording/sweep_recorder.h"
#include "ui/platform/clipboard.h"
#include "ui/platform/message_presenter.h"
#include "ui/platform/opener.h"
#include "ui/platform/save_dialog.h"
#include "ui/platform/url_opener.h"
#include "update/version_check.h"

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QMenu;
class QPoint;

namespace trellion::ui {

// Everything the main window asks of the system, gathered so tests can stand in for it.
struct WindowServices
{
    platform::AdapterSource* adapters = nullptr;
    platform::HostNameSource* hostNames = nullptr;
    std::function<bool()> openSocket;
    platform::SettingsStore* settings = nullptr;
    MessagePresenter* messages = nullptr;
    // Opens the links' web addresses.
    UrlOpener* urlOpener = nullptr;
    // The ARP requests of a sweep: made for each run on its scan thread (it may wait for the
    // helper program to start) and kept by that run.
    std::function<std::shared_ptr<arp::ArpResolver>()> arpResolver;
    platform::NameLookup* names = nullptr;
    // The hosts' own mDNS responders and NetBIOS name services, asked with the reverse lookup
    // for the names DNS does not have; none: reverse DNS alone.
    std::optional<names::NearbyNameSettings> nearbyNames;
    // Where each sweep goes besides the rows: the device store, the vendor registries, the
    // desktop's notifications; none: the rows only.
    std::optional<recording::RecorderSettings> recording;
    // Runs a modal child dialog (the About box); tests record instead of blocking.
    std::function<void(QDialog&)> runModal;
    SaveDialog* saveDialog = nullptr;
    Opener* opener = nullptr;
    // Starts the once-per-run version check in the background; announce is called from the worker
    // with the notice when a newer version is listed. Empty: no check (tests stay off the network).
    std::function<void(update::VersionNoticeSink announce)> startVersionCheck;
    Clipboard* clipboard = nullptr;
    // Shows a popup menu at a screen position until it is chosen from or dismissed; a choice
    // triggers its action. Tests pick instead of blocking.
    std::function<void(QMenu&, const QPoint&)> runPopupMenu;
};

// The real system: rtnetlink, gethostname, QSettings, QMessageBox.
WindowServices systemWindowServices();

} // namespace trellion::ui
