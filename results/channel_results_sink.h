#pragma once

#include "results/results_table.h"
#include "scan/results_sink.h"

namespace trellion {

class UiChannel;

// Worker threads' way into the results list: every change is carried out on the list's
// thread through the channel while the caller waits, and a row is found again by its
// address for every write, so a re-sort between two writes cannot misplace one. Once the
// channel is closed nothing changes any more: counts read 0 and insertions -1.
class ChannelResultsSink final : public ResultsSink
{
public:
    ChannelResultsSink(UiChannel& channel, ResultsTable& table);

    int rowCount() override;
    int insertRow(int position, const std::string& address) override;
    void setCell(const std::string& address, int column, const std::string& text) override;
    void setRowColors(const std::string& address, std::int64_t textColour,
                      std::int64_t backColour) override;
    void deleteAllRows() override;

private:
    UiChannel& m_channel;
    ResultsTable& m_table;
};

} // namespace trellion
