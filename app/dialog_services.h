#pragma once

#include "platform/adapters.h"
#include "platform/message_presenter.h"
#include "platform/settings_store.h"
#include "platform/url_opener.h"

#include <functional>

class QDialog;

namespace trellion {

// Everything the main window asks of the system, gathered so tests can stand in for it.
struct DialogServices
{
    platform::AdapterSource* adapters = nullptr;
    platform::HostNameSource* hostNames = nullptr;
    std::function<bool()> openSocket;
    platform::SettingsStore* settings = nullptr;
    platform::MessagePresenter* messages = nullptr;
    // Opens the links' web addresses.
    platform::UrlOpener* urlOpener = nullptr;
    // Runs a modal child dialog (the About box); tests record instead of blocking.
    std::function<void(QDialog&)> runModal;
};

// The real system: rtnetlink, gethostname, QSettings, QMessageBox.
DialogServices systemDialogServices();

} // namespace trellion
