#include "scan/ui_channel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace trellion {

struct UiChannel::State
{
    struct Pending
    {
        std::function<void()> task;
        bool finished = false;
        bool ran = false;
    };

    std::mutex mutex;
    std::condition_variable finished;
    bool closed = false;
    QThread* uiThread = nullptr;
    std::set<std::shared_ptr<Pending>> pending;
};

namespace {

// Tasks travel through this queue, under its lock, and the UI thread takes the same lock
// before it looks at anything; the posted event itself carries nothing. So the order
// between a worker and the task it hands over is plain to every checker, ThreadSanitizer
// included, which cannot see the synchronisation inside Qt's own event queue.
std::mutex& deliveryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::deque<std::pair<std::weak_ptr<void>, std::shared_ptr<void>>>& deliveryQueue()
{
    static std::deque<std::pair<std::weak_ptr<void>, std::shared_ptr<void>>> queue;
    return queue;
}

QEvent::Type deliveryEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

// Lives on the UI thread for the rest of the process; receives one event per queued task.
class UiChannelReceiver final : public QObject
{
public:
    static UiChannelReceiver* instance()
    {
        static auto* receiver = new UiChannelReceiver;
        return receiver;
    }

protected:
    void customEvent(QEvent* event) override;
};

UiChannel::UiChannel() : m_state(std::make_shared<State>())
{
    m_state->uiThread = QThread::currentThread();
    UiChannelReceiver::instance(); // made on the UI thread, before any worker asks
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
    pending->task = std::move(task);
    std::unique_lock lock(state->mutex);
    if (state->closed || QCoreApplication::instance() == nullptr) {
        return false;
    }
    state->pending.insert(pending);
    {
        // Posted while the channel is open: the window closes the channel before the
        // application object goes away, so the receiver's event loop is alive here.
        std::lock_guard queueLock(deliveryMutex());
        deliveryQueue().emplace_back(std::weak_ptr<void>(state), pending);
        QCoreApplication::postEvent(UiChannelReceiver::instance(), new QEvent(deliveryEventType()));
    }
    state->finished.wait(lock, [&] { return pending->finished; });
    return pending->ran;
}

void UiChannelReceiver::customEvent(QEvent* event)
{
    std::shared_ptr<UiChannel::State> state;
    std::shared_ptr<UiChannel::State::Pending> pending;
    {
        std::lock_guard queueLock(deliveryMutex());
        if (event->type() != deliveryEventType() || deliveryQueue().empty()) {
            return;
        }
        auto [channel, item] = deliveryQueue().front();
        deliveryQueue().pop_front();
        state = std::static_pointer_cast<UiChannel::State>(channel.lock());
        pending = std::static_pointer_cast<UiChannel::State::Pending>(item);
    }
    if (!state) {
        return; // the channel is gone, and its close released the caller
    }
    {
        std::lock_guard lock(state->mutex);
        if (state->closed) {
            return;
        }
    }
    // Closing happens on this same thread, so the task runs wholly before a close.
    pending->task();
    std::lock_guard lock(state->mutex);
    pending->task = nullptr;
    pending->finished = true;
    pending->ran = true;
    state->pending.erase(pending);
    state->finished.notify_all();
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
