// Renders the program's windows off screen into PNG files for the documentation. Each scene
// builds one window in a known state; add a scene to the table to get another picture.
#include "fakes/fake_services.h"
#include "support/ui_helpers.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include "ui/window_services.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>

using namespace trellion;
using namespace trellion::ui;

namespace {

struct Scene
{
    const char* file;
    // Builds the window and returns it shown; `keep` holds what must outlive the grab.
    std::function<QWidget*(std::vector<std::shared_ptr<void>>& keep)> build;
    // What happens once the window is on screen (pointer moves, clicks); may be empty.
    std::function<void(QWidget* window)> act;
};

MainWindow* mainWindow(std::vector<std::shared_ptr<void>>& keep)
{
    auto fakes = std::make_shared<testing::FakeServices>();
    // A documentation address (TEST-NET-2), never a real network.
    fakes->adapters.table = std::vector{
        testing::adapter(2, "198.51.100.23", "255.255.255.0", "198.51.100.1", "Intel Ethernet")};
    fakes->hostNames.name = "workstation";
    auto dialog = std::make_shared<MainWindow>(fakes->services());
    keep.push_back(fakes);
    keep.push_back(dialog);
    dialog->initialise();
    dialog->show();
    return dialog.get();
}

// The real window on the network lab's client after a finished sweep (only inside the lab:
// scripts/screenshots.sh runs this scene through tests/lab/lab.sh).
MainWindow* labScanWindow(std::vector<std::shared_ptr<void>>& keep)
{
    auto messages = std::make_shared<testing::RecordingMessages>();
    WindowServices services = systemWindowServices();
    services.messages = messages.get();
    services.startVersionCheck = {};
    auto dialog = std::make_shared<MainWindow>(services);
    keep.push_back(messages);
    keep.push_back(dialog);
    dialog->initialise();
    dialog->show();
    dialog->OnStartStop();
    for (int waited = 0; messages->informations.isEmpty() && waited < 30000; waited += 20) {
        QTest::qWait(20);
    }
    QTest::qWait(200); // the run unlocks the window and sorts after the message
    return dialog.get();
}

const Scene LabScenes[] = {
    {"main-window-scan.png", labScanWindow, {}},
};

const Scene Scenes[] = {
    {"main-window.png", mainWindow, {}},
    {"main-window-hover.png", mainWindow,
     [](QWidget* window) {
         // The pointer resting on Start Scan.
         auto* dialog = static_cast<MainWindow*>(window);
         testing::hover(dialog->StartStopButton, QPoint(40, 14));
     }},
    {"about.png",
     [](std::vector<std::shared_ptr<void>>& keep) -> QWidget* {
         auto about = std::make_shared<AboutBox>();
         keep.push_back(about);
         about->initialise();
         about->show();
         return about.get();
     },
     {}},
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString outputDir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/images");
    QDir().mkpath(outputDir);
    int failures = 0;
    const bool inLab = qEnvironmentVariableIsSet("TRELLION_LAB");
    for (const Scene& scene :
         inLab ? std::span<const Scene>(LabScenes) : std::span<const Scene>(Scenes)) {
        std::vector<std::shared_ptr<void>> keep;
        QWidget* window = scene.build(keep);
        if (!QTest::qWaitForWindowExposed(window)) {
            std::fprintf(stderr, "%s: window never shown\n", scene.file);
            ++failures;
            continue;
        }
        if (scene.act) {
            scene.act(window);
        }
        QApplication::processEvents();
        const QString path = outputDir + u'/' + QString::fromLatin1(scene.file);
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failures == 0 ? 0 : 1;
}
