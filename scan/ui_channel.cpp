#include "scan/ui_channel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace trellion {
namespace {

QEvent::Type taskEventType()
{
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
}

} // namespace

UiChannel::UiChannel(QObject* parent) : QObject(parent) {}

UiChannel::~UiChannel()
{
    close();
}

bool UiChannel::call(std::function<void()> task)
{
    if (m_closed.load()) {
        return false;
    }
    if (QThread::currentThread() == thread()) {
        task();
        return true;
    }
    auto pending = std::make_shared<Pending>();
    pending->task = std::move(task);
    std::unique_lock lock(m_mutex);
    if (m_closed.load()) {
        return false;
    }
    // The task travels through the queue under the lock, and the owning thread takes the lock
    // before it reads the task: what the caller did before the call is ordered before the
    // task in a way every checker sees. The posted event itself carries nothing, since
    // ThreadSanitizer cannot see the synchronisation inside Qt's event queue.
    m_queue.push_back(pending);
    QCoreApplication::postEvent(this, new QEvent(taskEventType()));
    m_finished.wait(lock, [&] { return pending->finished; });
    return pending->ran;
}

void UiChannel::customEvent(QEvent* event)
{
    std::shared_ptr<Pending> next;
    {
        // The lock comes first, before the event is even looked at (see call()).
        const std::lock_guard lock(m_mutex);
        if (event->type() != taskEventType() || m_queue.empty()) {
            return; // not ours, or released by close() already
        }
        next = m_queue.front();
        m_queue.pop_front();
    }
    // Closing happens on this same thread, so a task either runs wholly before the close or
    // not at all.
    const bool run = !m_closed.load();
    if (run) {
        next->task();
    }
    const std::lock_guard lock(m_mutex);
    next->task = nullptr;
    next->finished = true;
    next->ran = run;
    m_finished.notify_all();
}

void UiChannel::close()
{
    std::lock_guard lock(m_mutex);
    m_closed.store(true);
    for (const auto& pending : m_queue) {
        pending->finished = true;
        pending->ran = false;
    }
    m_queue.clear();
    m_finished.notify_all();
}

} // namespace trellion
