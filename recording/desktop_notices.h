#pragma once

#include "notify/desktop_notifier.h"

#include <functional>
#include <memory>

namespace trellion::recording {

// Makes a notifier for the desktop's notification service; nullptr when there is none.
using NotifierFactory = std::function<std::unique_ptr<notify::DesktopNotifier>()>;

// What became of one notification.
enum class Told
{
    Sent,
    NotSent,      // no service took it, as before
    FirstFailure, // no service took it, the first time for this policy: a front may say so once
};

// The one way every front tells the desktop: the notifier is made when a notification is
// first sent and kept while it works; when a send fails (no bus, no service, a bus that
// hangs past the notifier's bounds) it is dropped, and the next notification makes a new one,
// so that a service that starts later is found. Only the first failure is reported as such.
// Waits no longer than the notifier's bounds. One thread at a time.
class DesktopNotices final
{
public:
    // An empty factory sends nothing, and says nothing of it.
    explicit DesktopNotices(NotifierFactory factory) : m_factory(std::move(factory)) {}

    Told tell(const notify::Notification& notification);

private:
    NotifierFactory m_factory;
    std::unique_ptr<notify::DesktopNotifier> m_notifier;
    bool m_failedBefore = false;
};

} // namespace trellion::recording
