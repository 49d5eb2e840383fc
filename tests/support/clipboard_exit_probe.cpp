// "copy TEXT": puts TEXT on the clipboard the way the Copy IP Address command does, then ends
// the way Trellion ends after its window has closed. "paste": prints the clipboard's text.
#include "ui/platform/clipboard.h"
#include "ui/process_end.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char* argv[])
{
    auto application = std::make_unique<QApplication>(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("paste")) {
        std::printf("%s\n", QGuiApplication::clipboard()->text().toUtf8().constData());
        return 0;
    }
    if (arguments.size() != 3 || arguments[1] != QStringLiteral("copy")) {
        std::fputs("usage: clipboard_exit_probe copy TEXT | paste\n", stderr);
        return 2;
    }
    if (!trellion::ui::systemClipboard().CopyTextToClipboard(nullptr, arguments[2])) {
        return 1;
    }
    // Taking the clipboard is a round trip to the display.
    QElapsedTimer waited;
    waited.start();
    while (!QGuiApplication::clipboard()->ownsClipboard() && waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::puts(QGuiApplication::clipboard()->ownsClipboard() ? "copied" : "not copied");
    trellion::ui::endProcess(std::move(application), 0);
}
