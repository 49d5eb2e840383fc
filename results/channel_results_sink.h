#pragma once

#include "results/host_facts.h"
#include "sweep/sweep_observer.h"

#include <memory>

namespace trellion::results {

class ScanResults;
class UiChannel;

// Workers' way into the results: the sweep's reports are turned into the list's texts and queued
// here and applied to the results on the UI thread, in the order they were made; the worker never
// waits. Reports that arrive while earlier ones still wait for the UI thread ride along with them,
// so a found host costs the UI thread at most one hand-over, and a burst of answers far fewer. Once
// the channel is closed nothing changes any more.
class ChannelResultsSink final : public sweep::SweepObserver
{
public:
    ChannelResultsSink(std::shared_ptr<UiChannel> channel, ScanResults& results);
    ~ChannelResultsSink() override;

    // A new run starts: the results of the last one go.
    void clear();
    // A host answered: its row appears, red while its name is looked up.
    void hostFound(const sweep::SweptHost& host) override;
    // The host's lookup ended: its row gets the name and description and turns black.
    void hostNamed(const sweep::SweptHost& host) override;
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
