#include "ui/application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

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
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QApplication::setApplicationName(QStringLiteral("Trellion"));
    QApplication::setApplicationVersion(QStringLiteral("5.0.0.0"));
    // Ties the window to its desktop entry (icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvalis.Trellion"));
    trellion::Application app;
    app.run();
    // The window is gone and has stopped its workers' access to it. Workers may still sit in
    // a bounded ARP wait, a name lookup or an HTTP request: end now instead of waiting for
    // them or running static destructors under their feet.
    std::fflush(nullptr);
    std::quick_exit(app.exitCode());
}
