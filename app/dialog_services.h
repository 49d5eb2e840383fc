#pragma once

#include "platform/adapters.h"
#include "platform/clipboard.h"
#include "platform/message_presenter.h"
#include "platform/settings_store.h"

#include <functional>

class QDialog;
class QMenu;
class QPoint;

namespace trellion {

// Everything the main window asks of the system, gathered so tests can stand in for it.
struct DialogServices
{
    platform::AdapterSource* adapters = nullptr;
    platform::HostNameSource* hostNames = nullptr;
    std::function<bool()> openSocket;
    platform::SettingsStore* settings = nullptr;
    platform::MessagePresenter* messages = nullptr;
    // Runs a modal child dialog (the About box); tests record instead of blocking.
    std::function<void(QDialog&)> runModal;
    platform::Clipboard* clipboard = nullptr;
    // Shows a popup menu at a screen position until it is chosen from or dismissed; a choice
    // triggers its action. Tests pick instead of blocking.
    std::function<void(QMenu&, const QPoint&)> runPopupMenu;
};

// The real system: rtnetlink, gethostname, QSettings, QMessageBox.
DialogServices systemDialogServices();

} // namespace trellion
