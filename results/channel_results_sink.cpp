/*
 * Carries scan reports over to the UI thread, where they change the results. The public methods
 * pack their data into a Report, which enqueue appends to a shared queue. A report that finds the
 * queue empty posts one hand-over through the channel; that takes everything waiting by then, and
 * apply turns each report into a call on ScanResults.
 */
#include "results/channel_results_sink.h"

#include "results/host_cells.h"
#include "results/scan_results.h"
#include "results/ui_channel.h"

#include <mutex>
#include <vector>

namespace trellion::results {

struct ChannelResultsSink::Report
{
    // Tells which fields count: Found uses address and mac, Named address, name and description,
    // Facts address and facts, Clear none.
    enum class Kind
    {
        Clear,
        Found,
        Named,
        Facts,
    };
    Kind kind = Kind::Clear;
    scan::Ipv4 address = 0;
    std::string mac;
    std::string name;
    std::string description;
    HostFacts facts;
};

// Reports waiting for the UI thread. Shared with the hand-over in flight, which may run after
// the sink has gone.
struct ChannelResultsSink::Queue
{
    std::mutex mutex;
    std::vector<Report> reports;
};

namespace {

void apply(const ChannelResultsSink::Report& report, ScanResults& results)
{
    using Kind = ChannelResultsSink::Report::Kind;
    switch (report.kind) {
    case Kind::Clear:
        results.clear();
        break;
    case Kind::Found:
        results.addFoundHost(report.address, report.mac);
        break;
    case Kind::Named:
        results.finishHost(report.address, report.name, report.description);
        break;
    case Kind::Facts:
        results.setFacts(report.address, report.facts);
        break;
    }
}

} // namespace

ChannelResultsSink::ChannelResultsSink(std::shared_ptr<UiChannel> channel, ScanResults& results)
    : m_channel(std::move(channel)), m_results(results), m_queue(std::make_shared<Queue>())
{}

ChannelResultsSink::~ChannelResultsSink() = default;

void ChannelResultsSink::clear()
{
    // A default Report is of kind Clear; it waits its turn in the queue and does not overtake
    // hosts reported earlier.
    enqueue(Report{});
}

void ChannelResultsSink::hostFound(const sweep::SweptHost& host)
{
    enqueue(Report{Report::Kind::Found, host.address, scan::macToText(host.mac), {}, {}, {}});
}

void ChannelResultsSink::hostNamed(const sweep::SweptHost& host)
{
    enqueue(
        Report{Report::Kind::Named, host.address, {}, host.listName, descriptionOf(host.role), {}});
}

void ChannelResultsSink::hostFacts(scan::Ipv4 address, HostFacts facts)
{
    enqueue(Report{Report::Kind::Facts, address, {}, {}, {}, std::move(facts)});
}

void ChannelResultsSink::enqueue(Report report)
{
    bool handOverNeeded = false;
    {
        const std::lock_guard lock(m_queue->mutex);
        // A queue that is not empty has a hand-over on its way that has not taken it yet; it
        // takes this report too.
        handOverNeeded = m_queue->reports.empty();
        m_queue->reports.push_back(std::move(report));
    }
    if (!handOverNeeded) {
        return;
    }
    // The hand-over shares ownership of the queue but only refers to results, which must therefore
    // outlive it.
    m_channel->post([queue = m_queue, &results = m_results] {
        std::vector<Report> reports;
        {
            const std::lock_guard lock(queue->mutex);
            // Swapping leaves the queue empty, so the next report posts a new hand-over, and
            // reporting threads need not wait while this batch is applied. Three reports queued
            // before this runs cost one post and are applied in order.
            reports.swap(queue->reports);
        }
        for (const Report& each : reports) {
            apply(each, results);
        }
    });
}

} // namespace trellion::results
