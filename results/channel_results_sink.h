#pragma once

#include "results/host_facts.h"
#include "scan/results_sink.h"

#include <memory>

namespace trellion::results {

class ScanResults;
class UiChannel;

// Workers' way into the results: reports are queued here and applied to the results on the UI
// thread, in the order they were made; the worker never waits. Reports that arrive while
// earlier ones still wait for the UI thread ride along with them, so a found host costs the UI
// thread at most one hand-over, and a burst of answers far fewer. Once the channel is closed
// nothing changes any more.
class ChannelResultsSink final : public scan::ResultsSink
{
public:
    ChannelResultsSink(std::shared_ptr<UiChannel> channel, ScanResults& results);
    ~ChannelResultsSink() override;

    void clear() override;
    void hostFound(scan::Ipv4 address, const std::string& mac) override;
    void hostNamed(scan::Ipv4 address, const std::string& name,
                   const std::string& description) override;
    // What the sweep and the device store know of the host beyond its row, once the sweep has
    // ended; nothing for an address without a row.
    void hostFacts(scan::Ipv4 address, HostFacts facts);

    struct Report;
    struct Queue;

private:
    void enqueue(Report report);

    std::shared_ptr<UiChannel> m_channel;
    ScanResults& m_results; // touched on the UI thread only, while the channel is open
    std::shared_ptr<Queue> m_queue;
};

} // namespace trellion::results
