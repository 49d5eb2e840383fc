#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace trellion {

// The worker's end of a QueuedDelivery: copyable, safe to keep after the owner is gone.
class DeliverySender final
{
public:
    DeliverySender() = default;

    // Queues task to run on the receiver's thread and returns at once, without waiting for it.
    // False when the delivery is closed: nothing is queued. A task queued before the close does
    // not run after it.
    bool post(std::function<void()> task) const;

private:
    friend class QueuedDelivery;
    struct State;
    explicit DeliverySender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// Hands results from a worker thread to an object on the UI thread without ever making the worker
// wait for the window, and without reaching the object once the delivery is closed. The owner lives
// on the receiver's thread and closes the delivery, at the latest when it is destroyed, before the
// receiver goes away; a worker that finishes later finds it closed and does nothing.
class QueuedDelivery final
{
public:
    QueuedDelivery() = default; // closed
    explicit QueuedDelivery(QObject* receiver);
    ~QueuedDelivery();
    QueuedDelivery(QueuedDelivery&& other) noexcept;
    QueuedDelivery& operator=(QueuedDelivery&& other) noexcept;
    QueuedDelivery(const QueuedDelivery&) = delete;
    QueuedDelivery& operator=(const QueuedDelivery&) = delete;

    DeliverySender sender() const { return DeliverySender(m_state); }
    // Receiver's thread only.
    void close();
    bool isClosed() const;

private:
    std::shared_ptr<DeliverySender::State> m_state;
};

} // namespace trellion
