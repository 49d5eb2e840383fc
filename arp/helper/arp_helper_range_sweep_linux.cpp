/*
 * Drives one sweep of an address range through a child helper process and gathers what it reports.
 * A successful start hands the child to the object, and run then sends the sweep request and reads
 * frames until the end frame arrives. Hosts pile up in a local result that reaches the caller only
 * when the end frame's verdict is Done, so a sweep that breaks off yields no partial list.
 */
#include "arp/helper/arp_helper_range_sweep.h"

#include <algorithm>

namespace trellion::arp {

HelperRangeStart HelperRangeSweep::start(const std::string& helperPath,
                                         std::chrono::milliseconds hello)
{
    HelperChildStart started = HelperChild::start(helperPath, hello);
    if (!started.child) {
        return {nullptr, started.why};
    }
    // The constructor is private, so std::make_unique could not reach it.
    return {std::unique_ptr<HelperRangeSweep>(new HelperRangeSweep(std::move(started.child))), {}};
}

HelperRangeSweep::HelperRangeSweep(std::unique_ptr<HelperChild> child) : m_child(std::move(child))
{}

HelperRangeSweep::~HelperRangeSweep() = default;

HelperRangeOutcome HelperRangeSweep::run(uint32_t first, uint32_t last,
                                         const SweepPlanSettings& settings,
                                         const std::string& interfaceName,
                                         const std::atomic<bool>& stop,
                                         const WideSweep::Progress& progress)
{
    // Every early return hands this back with result empty and verdict still Done, so a caller
    // must test result before it reads verdict as a refusal.
    HelperRangeOutcome outcome;
    const HelperSweepRequest request{first, last, static_cast<uint16_t>(settings.rate),
                                     interfaceName};
    if (!m_child->send(encodeHelperSweep(request))) {
        return outcome;
    }
    WideSweepResult result;
    bool stopSent = false;
    for (;;) {
        // Stop doesn't leave the loop: the hosts found so far and the end frame are still to be
        // read. A failed send leaves stopSent false, so the next round tries again.
        if (stop.load() && !stopSent) {
            stopSent = m_child->send(encodeHelperStop());
        }
        // The helper reports progress ten times a second: a long silence is a helper gone wrong.
        const std::optional<HelperFrame> frame =
            m_child->nextFrame(HelperChild::Clock::now() + HelperSilenceLimit);
        if (!frame) {
            return outcome;
        }
        switch (frame->type) {
        case HelperFrameType::Progress:
            if (const auto report = decodeHelperProgress(frame->payload)) {
                if (progress) {
                    progress({static_cast<int>(report->asked), static_cast<int>(report->found), 0,
                              std::chrono::milliseconds(report->millisecondsLeft)});
                }
                continue;
            }
            return outcome;
        case HelperFrameType::Reply: {
            const std::optional<HelperReply> reply = decodeHelperReply(frame->payload);
            // An answer from outside the requested range, or a reply without one, counts as a
            // broken helper and drops the hosts gathered so far.
            if (!reply || reply->result != ReplyResult::Answered || reply->target < first ||
                reply->target > last) {
                return outcome;
            }
            result.hosts.push_back({reply->target, reply->mac});
            continue;
        }
        case HelperFrameType::SweepEnd: {
            const std::optional<HelperSweepEnd> end = decodeHelperSweepEnd(frame->payload);
            if (!end) {
                return outcome;
            }
            outcome.verdict = end->verdict;
            if (end->verdict == HelperSweepVerdict::Done) {
                result.requests = end->requests;
                // Callers get the hosts in ascending address order, whatever order the replies
                // came in.
                std::sort(result.hosts.begin(), result.hosts.end(),
                          [](const WideSweepHost& a, const WideSweepHost& b) {
                              return a.address < b.address;
                          });
                outcome.result = std::move(result);
            }
            return outcome;
        }
        default:
            return outcome;
        }
    }
}

} // namespace trellion::arp
