#include "results/channel_results_sink.h"

#include "results/scan_results.h"
#include "scan/ui_channel.h"

namespace trellion {

ChannelResultsSink::ChannelResultsSink(std::shared_ptr<UiChannel> channel, ScanResults& results)
    : m_channel(std::move(channel)), m_results(results)
{}

void ChannelResultsSink::clear()
{
    m_channel->post([&results = m_results] { results.clear(); });
}

void ChannelResultsSink::hostFound(Ipv4 address, const std::string& mac)
{
    m_channel->post([&results = m_results, address, mac] { results.addFoundHost(address, mac); });
}

void ChannelResultsSink::hostNamed(Ipv4 address, const std::string& name,
                                   const std::string& description)
{
    m_channel->post([&results = m_results, address, name, description] {
        results.finishHost(address, name, description);
    });
}

} // namespace trellion
