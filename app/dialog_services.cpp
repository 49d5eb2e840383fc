#include "app/dialog_services.h"

#include "platform/socket_layer.h"

#include <QDialog>
#include <QMenu>

namespace trellion {

DialogServices systemDialogServices()
{
    static auto settings = platform::makeUserSettingsStore();
    DialogServices services;
    services.adapters = &platform::systemAdapterSource();
    services.hostNames = &platform::systemHostNameSource();
    services.openSocket = platform::canOpenDatagramSocket;
    services.settings = settings.get();
    services.messages = &platform::systemMessagePresenter();
    services.runModal = [](QDialog& dialog) { dialog.exec(); };
    services.clipboard = &platform::systemClipboard();
    services.runPopupMenu = [](QMenu& menu, const QPoint& at) {
        menu.exec(at);
    };
    return services;
}

} // namespace trellion
