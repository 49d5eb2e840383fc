#include "scan/ui_channel.h"

#include <QThread>

namespace trellion {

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
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.load()) {
            return false;
        }
        m_pending.insert(pending);
    }
    QMetaObject::invokeMethod(
        this,
        [this, pending, task = std::move(task)] {
            // Closing happens on this same thread, so a task either runs wholly before the
            // close or not at all.
            const bool run = !m_closed.load();
            if (run) {
                task();
            }
            std::lock_guard lock(m_mutex);
            pending->finished = true;
            pending->ran = run;
            m_pending.erase(pending);
            m_finished.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return pending->finished; });
    return pending->ran;
}

void UiChannel::close()
{
    std::lock_guard lock(m_mutex);
    m_closed.store(true);
    for (const auto& pending : m_pending) {
        pending->finished = true;
        pending->ran = false;
    }
    m_pending.clear();
    m_finished.notify_all();
}

} // namespace trellion
