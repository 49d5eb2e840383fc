#pragma once

#include "app/dialog_services.h"
#include "fakes/fake_sources.h"

#include <QDialog>
#include <QStringList>

namespace trellion::testing {

class RecordingMessages final : public platform::MessagePresenter
{
public:
    QStringList errors;
    QStringList informations;
    void showError(QWidget*, const QString& text) override { errors << text; }
    void showInformation(QWidget*, const QString& text) override { informations << text; }
};

class RecordingUrlOpener final : public platform::UrlOpener
{
public:
    QStringList opened;
    void open(const QString& url) override { opened << url; }
};

// A complete set of stand-ins for the main window.
struct FakeServices
{
    FakeAdapterSource adapters;
    FakeHostNameSource hostNames;
    MemorySettingsStore settings;
    RecordingMessages messages;
    RecordingUrlOpener urlOpener;
    bool socketWorks = true;
    QStringList modalTitles;

    DialogServices services()
    {
        DialogServices result;
        result.adapters = &adapters;
        result.hostNames = &hostNames;
        result.openSocket = [this] {
            return socketWorks;
        };
        result.settings = &settings;
        result.messages = &messages;
        result.urlOpener = &urlOpener;
        result.runModal = [this](QDialog& dialog) {
            modalTitles << dialog.windowTitle();
        };
        return result;
    }
};

} // namespace trellion::testing
