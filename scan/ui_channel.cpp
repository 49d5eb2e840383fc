#include "scan/ui_channel.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <set>

namespace trellion {

struct UiChannel::State
{
    struct Pending
    {
        bool finished = false;
        bool ran = false;
    };

    std::mutex mutex;
    std::condition_variable finished;
    bool closed = false;
    QThread* uiThread = nullptr;
    std::set<std::shared_ptr<Pending>> pending;
};

UiChannel::UiChannel() : m_state(std::make_shared<State>())
{
    m_state->uiThread = QThread::currentThread();
}

UiChannel::~UiChannel()
{
    close();
}

bool UiChannel::call(std::function<void()> task)
{
    const std::shared_ptr<State> state = m_state;
    if (QThread::currentThread() == state->uiThread) {
        if (isClosed()) {
            return false;
        }
        task();
        return true;
    }
    auto pending = std::make_shared<State::Pending>();
    std::unique_lock lock(state->mutex);
    if (state->closed || QCoreApplication::instance() == nullptr) {
        return false;
    }
    state->pending.insert(pending);
    // Posted under the lock: the window closes the channel before the application object
    // goes away, so the application is alive here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, pending, task = std::move(task)] {
            {
                std::lock_guard guard(state->mutex);
                if (state->closed) {
                    return; // the close already released the caller
                }
            }
            // Closing happens on this same thread, so the task runs wholly before a close.
            task();
            std::lock_guard guard(state->mutex);
            pending->finished = true;
            pending->ran = true;
            state->pending.erase(pending);
            state->finished.notify_all();
        },
        Qt::QueuedConnection);
    state->finished.wait(lock, [&] { return pending->finished; });
    return pending->ran;
}

void UiChannel::close()
{
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    for (const auto& pending : m_state->pending) {
        pending->finished = true;
        pending->ran = false;
    }
    m_state->pending.clear();
    m_state->finished.notify_all();
}

bool UiChannel::isClosed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

} // namespace trellion
