#include "update/queued_delivery.h"

#include <QObject>

namespace trellion {

struct DeliverySender::State
{
    std::mutex mutex;
    // Valid while not null: close() clears it on the receiver's thread before the receiver can
    // be destroyed, and post() only uses it under the same lock.
    QObject* receiver = nullptr;
};

bool DeliverySender::post(std::function<void()> task) const
{
    if (!m_state) {
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    if (m_state->receiver == nullptr) {
        return false;
    }
    // The receiver is the context: should it be destroyed before the task runs, Qt drops the task.
    QMetaObject::invokeMethod(
        m_state->receiver,
        [state = m_state, task = std::move(task)] {
            bool open = false;
            {
                std::lock_guard runLock(state->mutex);
                open = state->receiver != nullptr;
            }
            // Closing happens on this thread too, so the answer cannot change before task runs.
            if (open) {
                task();
            }
        },
        Qt::QueuedConnection);
    return true;
}

QueuedDelivery::QueuedDelivery(QObject* receiver)
    : m_state(std::make_shared<DeliverySender::State>())
{
    m_state->receiver = receiver;
}

QueuedDelivery::~QueuedDelivery()
{
    close();
}

QueuedDelivery::QueuedDelivery(QueuedDelivery&& other) noexcept : m_state(std::move(other.m_state))
{}

QueuedDelivery& QueuedDelivery::operator=(QueuedDelivery&& other) noexcept
{
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void QueuedDelivery::close()
{
    if (!m_state) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->receiver = nullptr;
}

bool QueuedDelivery::isClosed() const
{
    if (!m_state) {
        return true;
    }
    std::lock_guard lock(m_state->mutex);
    return m_state->receiver == nullptr;
}

} // namespace trellion
