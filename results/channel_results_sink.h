#pragma once

#include "scan/results_sink.h"

#include <memory>

namespace trellion {

class ScanResults;
class UiChannel;

// Workers' way into the results: each report is posted through the channel and applied to the
// results on the UI thread; the worker never waits. A found host costs one hand-over, its name
// one more. Once the channel is closed nothing changes any more.
class ChannelResultsSink final : public ResultsSink
{
public:
    ChannelResultsSink(std::shared_ptr<UiChannel> channel, ScanResults& results);

    void clear() override;
    void hostFound(Ipv4 address, const std::string& mac) override;
    void hostNamed(Ipv4 address, const std::string& name, const std::string& description) override;

private:
    std::shared_ptr<UiChannel> m_channel;
    ScanResults& m_results; // touched on the UI thread only, while the channel is open
};

} // namespace trellion
