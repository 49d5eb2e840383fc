#include "results/ui_channel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace trellion::results {
namespace {

QEvent::Type deliveryEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

// Lives on the UI thread until its channel closes; receives one event per handed-over task.
// A child of the application object, so that it goes with it at the latest.
class UiChannelReceiver final : public QObject
{
public:
    explicit UiChannelReceiver(std::weak_ptr<UiChannel::State> state)
        : QObject(QCoreApplication::instance()), m_state(std::move(state))
    {}

protected:
    void customEvent(QEvent* event) override;

private:
    std::weak_ptr<UiChannel::State> m_state;
};

struct UiChannel::State
{
    struct Pending
    {
        std::function<void()> task;
        bool waited = false; // a caller waits for it (call) or nobody does (post)
        bool finished = false;
        bool ran = false;
    };

    // Tasks travel through this queue, under this lock, and the UI thread takes the same lock
    // before it looks at anything; the posted event itself carries nothing. So the order
    // between a worker and the task it hands over is plain to every checker, ThreadSanitizer
    // included, which cannot see the synchronisation inside Qt's own event queue.
    std::mutex mutex;
    std::condition_variable finished;
    bool closed = false;
    QThread* uiThread = nullptr;
    QPointer<UiChannelReceiver> receiver; // posted to while open; deleted by the close
    std::deque<std::shared_ptr<Pending>> queue;
    std::uint64_t tasksRun = 0;

    // Queues pending while open; false when closed.
    bool enqueue(const std::shared_ptr<Pending>& pending)
    {
        if (closed || QCoreApplication::instance() == nullptr) {
            return false;
        }
        queue.push_back(pending);
        // Posted while the channel is open: the window closes the channel before the
        // application object goes away, so the receiver's event loop is alive here.
        QCoreApplication::postEvent(receiver.data(), new QEvent(deliveryEventType()));
        return true;
    }
};

UiChannel::UiChannel() : m_state(std::make_shared<State>())
{
    m_state->uiThread = QThread::currentThread();
    m_state->receiver = new UiChannelReceiver(m_state);
}

UiChannel::~UiChannel()
{
    // The window closes its channel on the UI thread before it lets go of it; a worker may
    // hold the last reference and end it here, after the close.
    if (!isClosed()) {
        close();
    }
}

bool UiChannel::call(std::function<void()> task)
{
    const std::shared_ptr<State> state = m_state;
    if (QThread::currentThread() == state->uiThread) {
        if (isClosed()) {
            return false;
        }
        task();
        std::lock_guard lock(state->mutex);
        ++state->tasksRun;
        return true;
    }
    auto pending = std::make_shared<State::Pending>();
    pending->task = std::move(task);
    pending->waited = true;
    std::unique_lock lock(state->mutex);
    if (!state->enqueue(pending)) {
        return false;
    }
    state->finished.wait(lock, [&] { return pending->finished; });
    return pending->ran;
}

void UiChannel::post(std::function<void()> task)
{
    const std::shared_ptr<State> state = m_state;
    if (QThread::currentThread() == state->uiThread) {
        call(std::move(task));
        return;
    }
    auto pending = std::make_shared<State::Pending>();
    pending->task = std::move(task);
    std::lock_guard lock(state->mutex);
    state->enqueue(pending);
}

void UiChannelReceiver::customEvent(QEvent* event)
{
    const std::shared_ptr<UiChannel::State> state = m_state.lock();
    if (!state) {
        return;
    }
    std::shared_ptr<UiChannel::State::Pending> pending;
    {
        // The event was made by a worker under this lock; reading it only under the lock
        // keeps that order visible to ThreadSanitizer too.
        std::lock_guard lock(state->mutex);
        if (event->type() != deliveryEventType() || state->closed || state->queue.empty()) {
            return; // the close released every caller
        }
        pending = state->queue.front();
        state->queue.pop_front();
    }
    // Closing happens on this same thread, so the task runs wholly before a close.
    pending->task();
    std::lock_guard lock(state->mutex);
    pending->task = nullptr;
    pending->finished = true;
    pending->ran = true;
    ++state->tasksRun;
    if (pending->waited) {
        state->finished.notify_all();
    }
}

void UiChannel::close()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->receiver) {
        // Later, not now: the close may come from a task the receiver is running. Events
        // still posted to it are discarded with it.
        m_state->receiver->deleteLater();
        m_state->receiver = nullptr;
    }
    m_state->closed = true;
    for (const auto& pending : m_state->queue) {
        pending->finished = true;
        pending->ran = false;
        pending->task = nullptr;
    }
    m_state->queue.clear();
    m_state->finished.notify_all();
}

bool UiChannel::isClosed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

std::uint64_t UiChannel::tasksRun() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->tasksRun;
}

} // namespace trellion::results
