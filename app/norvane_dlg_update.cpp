// The once-per-run version check of the main window.
#include "app/norvane_dlg.h"

#include <QLabel>
#include <QPointer>

namespace trellion {

void CNorvaneDlg::StartVersionCheck()
{
    if (!m_services.startVersionCheck) {
        return;
    }
    m_versionNotice = QueuedDelivery(VersionNoticeLink);
    connect(this, &QDialog::finished, this, [this] { m_versionNotice.close(); });
    // The callback gets a sender and a QPointer instead of this, so it holds no pointer to the
    // window. The QPointer turns null when the label is destroyed, and the posted step then does
    // nothing.
    m_services.startVersionCheck([sender = m_versionNotice.sender(),
                                  label = QPointer<QLabel>(VersionNoticeLink)](std::string notice) {
        sender.post([label, notice = std::move(notice)] {
            if (label) {
                label->setText(QString::fromUtf8(notice));
            }
        });
    });
}

} // namespace trellion
