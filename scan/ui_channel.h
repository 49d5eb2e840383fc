#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace trellion {

// The one way worker threads reach the window: a task is carried out on the thread that
// owns the channel (the UI thread) while the caller waits for it. Once the window closes
// the channel, no task runs any more and every waiting caller is released, so no worker
// touches a widget that is going away.
class UiChannel final : public QObject
{
    Q_OBJECT
public:
    explicit UiChannel(QObject* parent = nullptr);
    ~UiChannel() override;

    // Runs task on the owning thread and returns after it ran: true. False when the channel
    // is closed (before or while waiting) and the task did not run.
    bool call(std::function<void()> task);

    // Owning thread only. Afterwards call() runs nothing and returns false at once.
    void close();
    bool isClosed() const { return m_closed.load(); }

protected:
    void customEvent(QEvent* event) override;

private:
    struct Pending
    {
        std::function<void()> task;
        bool finished = false;
        bool ran = false;
    };

    std::atomic<bool> m_closed{false};
    std::mutex m_mutex;
    std::condition_variable m_finished;
    // Tasks in the order they were posted; one posted event stands for each.
    std::deque<std::shared_ptr<Pending>> m_queue;
};

} // namespace trellion
