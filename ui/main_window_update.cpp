// The once-per-run version check of the main window.
#include "ui/main_window.h"

#include "results/ui_channel.h"

#include <QLabel>
#include <QPointer>

namespace trellion::ui {

void MainWindow::startVersionCheck()
{
    if (!m_services.startVersionCheck) {
        return;
    }
    // The worker waits while the notice is set; once the window has closed the channel the
    // notice is dropped and the worker ends.
    m_services.startVersionCheck(
        [channel = m_channel, label = QPointer<QLabel>(VersionNoticeLink)](std::string notice) {
            channel->call([&] {
                if (label) {
                    label->setText(QString::fromUtf8(notice));
                }
            });
        });
}

} // namespace trellion::ui
