#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace trellion::results {

// The one way worker threads reach the window: a task is carried out on the application's
// UI thread, in the order the tasks were handed over. Once the window closes the channel, no
// task runs any more and every waiting caller is released, so no worker touches a widget
// that is going away. Workers may keep the channel (shared) for as long as they run.
class UiChannel final
{
public:
    // Construct on the UI thread, while the application object exists.
    UiChannel();
    ~UiChannel();
    UiChannel(const UiChannel&) = delete;
    UiChannel& operator=(const UiChannel&) = delete;

    // Runs task on the UI thread and returns after it ran: true. False when the channel is
    // closed (before or while waiting) and the task did not run.
    bool call(std::function<void()> task);

    // Hands task to the UI thread and returns at once; it runs after every task handed over
    // before it, unless the channel is closed first. On the UI thread it runs at once.
    void post(std::function<void()> task);

    // UI thread only. Afterwards call() and post() run nothing and return at once.
    void close();
    bool isClosed() const;

    // How many tasks have run on the UI thread through this channel (calls and posts).
    std::uint64_t tasksRun() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace trellion::results
