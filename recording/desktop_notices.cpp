/*
 * Sends through a notifier that is made on demand and reused. A factory that returns null counts
 * as a failure just like a failed send, and m_failedBefore is not cleared by a later success.
 */
#include "recording/desktop_notices.h"

namespace trellion::recording {

Told DesktopNotices::tell(const notify::Notification& notification)
{
    if (!m_factory) {
        return Told::NotSent;
    }
    if (!m_notifier) {
        m_notifier = m_factory();
    }
    if (m_notifier && m_notifier->send(notification)) {
        return Told::Sent;
    }
    m_notifier.reset();
    const bool first = !m_failedBefore;
    m_failedBefore = true;
    return first ? Told::FirstFailure : Told::NotSent;
}

} // namespace trellion::recording
