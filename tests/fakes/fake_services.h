#pragma once

#include "fakes/fake_report_services.h"
#include "fakes/fake_scan.h"
#include "fakes/fake_sources.h"
#include "ui/window_services.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QStringList>

namespace trellion::testing {

class RecordingMessages final : public trellion::ui::MessagePresenter
{
public:
    QStringList errors;
    QStringList informations;
    void showError(QWidget*, const QString& text) override { errors << text; }
    void showInformation(QWidget*, const QString& text) override { informations << text; }
};

// The clipboard as a test sees it; "occupied" stands for another program holding it open.
class RecordingClipboard final : public trellion::ui::Clipboard
{
public:
    bool occupied = false;
    QList<QByteArray> copies; // the texts handed over, as UTF-8
    bool CopyTextToClipboard(QWidget*, const QString& text) override
    {
        if (occupied) {
            return false;
        }
        copies << text.toUtf8();
        return true;
    }
};

// Popup menus are recorded, not shown: the test names the item to choose (none dismisses).
// A disabled item does nothing when chosen, as in a real menu.
struct MenuRecorder
{
    QString choose;
    QList<QStringList> shown;
    QList<QStringList> disabled; // the items of each shown menu that were greyed out
    void run(QMenu& menu)
    {
        QStringList texts;
        QStringList greyed;
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            texts << action->text();
            if (!action->isEnabled()) {
                greyed << action->text();
            }
            if (!choose.isEmpty() && action->text() == choose) {
                chosen = action;
            }
        }
        shown << texts;
        disabled << greyed;
        if (chosen && chosen->isEnabled()) {
            chosen->trigger();
        }
    }
};

class RecordingUrlOpener final : public trellion::ui::UrlOpener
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
    ScriptedSaveDialog saveDialog;
    RecordingOpener opener;
    RecordingClipboard clipboard;
    MenuRecorder menus;
    // Set both to let Start Scan run a sweep against fakes.
    std::shared_ptr<FakeResolver> resolver;
    std::shared_ptr<FakeNames> names;
    // Where sweeps are recorded (a real device store file); none: nowhere.
    std::optional<recording::RecorderSettings> recording;

    ui::WindowServices services()
    {
        ui::WindowServices result;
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
        result.saveDialog = &saveDialog;
        result.opener = &opener;
        result.clipboard = &clipboard;
        result.runPopupMenu = [this](QMenu& menu, const QPoint&) {
            menus.run(menu);
        };
        result.recording = recording;
        if (resolver && names) {
            // Only a running scan holds the resolver, so tests can tell when a run has ended.
            result.arpResolver = [weak = std::weak_ptr(resolver)] {
                return std::shared_ptr<trellion::arp::ArpResolver>(weak.lock());
            };
            result.names = names.get();
        }
        return result;
    }
};

} // namespace trellion::testing
