/*
 * Fills a DialogServices with the platform's own implementations; apart from the two callables the
 * members are plain pointers, so the dialog owns none of them.
 */
#include "app/dialog_services.h"

#include "platform/socket_layer.h"

#include <QDialog>

namespace trellion {

DialogServices systemDialogServices()
{
    // Static, because services.settings is a raw pointer and must outlive this call.
    static auto settings = platform::makeUserSettingsStore();
    DialogServices services;
    services.adapters = &platform::systemAdapterSource();
    services.hostNames = &platform::systemHostNameSource();
    services.openSocket = platform::canOpenDatagramSocket;
    services.settings = settings.get();
    services.messages = &platform::systemMessagePresenter();
    services.urlOpener = &platform::systemUrlOpener();
    services.runModal = [](QDialog& dialog) {
        dialog.exec();
    };
    return services;
}

} // namespace trellion
