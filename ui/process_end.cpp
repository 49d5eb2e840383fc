#include "ui/process_end.h"

#include <QApplication>
#include <QClipboard>
#include <cstdio>
#include <cstdlib>

namespace trellion::ui {

void endProcess(std::unique_ptr<QApplication> application, int exitCode)
{
    // On X11 the clipboard's content lives in the process that copied it. Qt offers it to
    // the clipboard manager, when one runs, as its connection to the display closes, that is
    // when the application object goes; with nothing of ours on the clipboard there is
    // nothing to hand over, and nothing to wait for. The workers cannot notice: the window
    // closed their channel before it went.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard != nullptr && clipboard->ownsClipboard()) {
        application.reset();
    }
    std::fflush(nullptr);
    std::quick_exit(exitCode);
}

} // namespace trellion::ui
