#include "ui/application.h"
#include "ui/process_end.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0') {
        return true; // the user chose a platform (offscreen, vnc ...) explicitly
    }
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!displayAvailable()) {
        std::fputs("Trellion needs a graphical desktop: no display was found (DISPLAY and "
                   "WAYLAND_DISPLAY are unset); start it from a desktop session, or under a "
                   "virtual display with: xvfb-run -a Trellion\n",
                   stderr);
        return 1;
    }
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QApplication::setApplicationName(QStringLiteral("Trellion"));
    QApplication::setApplicationVersion(QStringLiteral("5.0.0.0"));
    // Ties the window to its desktop entry (icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvalis.Trellion"));
    trellion::ui::Application app;
    app.run();
    // The window is gone and has stopped its workers' access to it.
    trellion::ui::endProcess(std::move(application), app.exitCode());
}
