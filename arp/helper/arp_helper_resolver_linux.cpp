// The helper path for one address at a time: questions go to trellion-arp-helper, and one
// thread reads its replies and hands them to the waiting callers.
#include "arp/helper/arp_helper_resolver.h"

#include "arp/helper/arp_helper_protocol.h"
#include "arp/shared/reader_thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <unordered_map>

namespace trellion::arp {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the reply thread looks at the waiting callers' stop flags, to pass a stop on.
constexpr auto StopCheckInterval = 20ms;

class HelperArpResolver final : public ArpResolver
{
public:
    static HelperStart start(const std::string& path, std::unique_ptr<ArpResolver> fallback,
                             ArpHelperTimings timings)
    {
        HelperChildStart started = HelperChild::start(path, timings.hello);
        if (!started.child) {
            return {nullptr, started.why};
        }
        auto resolver = std::unique_ptr<HelperArpResolver>(
            new HelperArpResolver(std::move(started.child), std::move(fallback), timings));
        if (!resolver->m_reader.valid()) {
            return {nullptr, HelperUnavailable::Missing}; // the destructor ends and reaps the child
        }
        HelperArpResolver* helper = resolver.get();
        resolver->m_reader.start(
            helper->m_child->socket(),
            [helper](short events) { return helper->takeEvents(events); },
            [helper] { return helper->stopSent() ? -1ms : StopCheckInterval; });
        return {std::move(resolver), {}};
    }

    ~HelperArpResolver() override
    {
        {
            const std::lock_guard lock(m_mutex);
            breakDownLocked();
        }
        m_reader.stop(); // before anything its handler uses goes
    }

    ArpPath path() const override { return ArpPath::Helper; }

    ArpAnswer resolve(uint32_t target, const std::atomic<bool>& stopRequested) override
    {
        if (stopRequested.load()) {
            return {};
        }
        Pending pending;
        pending.target = target;
        pending.stopRequested = &stopRequested;
        {
            const std::lock_guard lock(m_mutex);
            if (m_broken || m_stopSent || m_sent >= HelperRequestLimit) {
                return m_fallback->resolve(target, stopRequested);
            }
            ++m_sent;
            m_pending[target].push_back(&pending);
        }
        bool sent = false;
        {
            const std::lock_guard writing(m_writeMutex);
            sent = m_child->send(encodeHelperRequest(target));
        }

        std::unique_lock lock(m_mutex);
        if (!sent) {
            breakDownLocked();
        }
        // The reply thread watches stopRequested meanwhile and tells the helper.
        const Clock::time_point deadline = Clock::now() + m_timings.reply;
        while (!pending.done && !m_broken) {
            if (pending.settled.wait_until(lock, deadline) == std::cv_status::timeout &&
                !pending.done) {
                breakDownLocked(); // a reply it owed us: it is not to be trusted any more
            }
        }
        if (!pending.done) {
            forgetLocked(pending);
            lock.unlock();
            return m_fallback->resolve(target, stopRequested);
        }
        lock.unlock();
        switch (pending.reply.result) {
        case ReplyResult::Answered:
            return ArpAnswer{true, pending.reply.mac, 6};
        case ReplyResult::Refused:
            return m_fallback->resolve(target, stopRequested);
        case ReplyResult::NoAnswer:
            break;
        }
        return {};
    }

private:
    struct Pending
    {
        uint32_t target = 0;
        const std::atomic<bool>* stopRequested = nullptr;
        bool done = false;
        HelperReply reply{};
        std::condition_variable settled;
    };

    HelperArpResolver(std::unique_ptr<HelperChild> child, std::unique_ptr<ArpResolver> fallback,
                      ArpHelperTimings timings)
        : m_child(std::move(child)), m_fallback(std::move(fallback)), m_timings(timings)
    {}

    // The reader's handler: passes a stop on, then takes the replies waiting; false (the
    // helper broke down) ends the reader.
    bool takeEvents(short events)
    {
        if ((events & POLLNVAL) == 0) {
            if (stopSeen()) {
                sendStop();
            }
            if (events == 0 || (m_child->receive() && takeReplies())) {
                return true;
            }
        }
        const std::lock_guard lock(m_mutex);
        breakDownLocked();
        return false;
    }

    // Hands every complete reply to its caller; false on anything that is not a reply to a
    // question still pending.
    bool takeReplies()
    {
        while (std::optional<HelperFrame> frame = m_child->frames().next()) {
            const std::optional<HelperReply> reply = frame->type == HelperFrameType::Reply
                                                         ? decodeHelperReply(frame->payload)
                                                         : std::nullopt;
            if (!reply) {
                return false;
            }
            const std::lock_guard lock(m_mutex);
            const auto waiting = m_pending.find(reply->target);
            if (waiting == m_pending.end() || waiting->second.empty()) {
                return false;
            }
            Pending* pending = waiting->second.front();
            waiting->second.pop_front();
            if (waiting->second.empty()) {
                m_pending.erase(waiting);
            }
            pending->reply = *reply;
            pending->done = true;
            pending->settled.notify_one();
        }
        return !m_child->frames().failed();
    }

    bool stopSent()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopSent;
    }

    // True the first time a waiting caller's stop flag is found set.
    bool stopSeen()
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopSent) {
            return false;
        }
        for (const auto& [target, queue] : m_pending) {
            for (const Pending* pending : queue) {
                if (pending->stopRequested->load()) {
                    m_stopSent = true;
                    return true;
                }
            }
        }
        return false;
    }

    void sendStop()
    {
        const std::lock_guard writing(m_writeMutex);
        if (!m_child->send(encodeHelperStop())) {
            const std::lock_guard lock(m_mutex);
            breakDownLocked();
        }
    }

    void forgetLocked(Pending& pending)
    {
        const auto waiting = m_pending.find(pending.target);
        if (waiting == m_pending.end()) {
            return;
        }
        auto& queue = waiting->second;
        queue.erase(std::remove(queue.begin(), queue.end(), &pending), queue.end());
        if (queue.empty()) {
            m_pending.erase(waiting);
        }
    }

    // The helper is not used again: it is ended, and every waiting caller turns to the fallback.
    void breakDownLocked()
    {
        if (!m_broken) {
            m_child->kill();
        }
        m_broken = true;
        for (const auto& [target, queue] : m_pending) {
            for (Pending* pending : queue) {
                pending->settled.notify_one();
            }
        }
    }

    const std::unique_ptr<HelperChild> m_child; // its frames: read by the reply thread only
    const std::unique_ptr<ArpResolver> m_fallback;
    const ArpHelperTimings m_timings;
    ReaderThread m_reader;

    std::mutex m_writeMutex;
    std::mutex m_mutex;
    bool m_broken = false;
    bool m_stopSent = false;
    int m_sent = 0;
    std::unordered_map<uint32_t, std::deque<Pending*>> m_pending;
};

} // namespace

HelperStart startHelperArpResolver(const std::string& helperPath,
                                   std::unique_ptr<ArpResolver> fallback, ArpHelperTimings timings)
{
    if (!fallback) {
        return {nullptr, HelperUnavailable::Missing};
    }
    return HelperArpResolver::start(helperPath, std::move(fallback), timings);
}

std::unique_ptr<ArpResolver> makeHelperArpResolver(const std::string& helperPath,
                                                   std::unique_ptr<ArpResolver> fallback,
                                                   ArpHelperTimings timings)
{
    return startHelperArpResolver(helperPath, std::move(fallback), timings).resolver;
}

} // namespace trellion::arp
