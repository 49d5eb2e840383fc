#pragma once

#include "results/channel_results_sink.h"
#include "results/results_table.h"

namespace trellion {

class ResultsListView;
class UiChannel;

// A results list seen as a ResultsTable: rows found by their address in column 0.
class ListResultsTable final : public ResultsTable
{
public:
    explicit ListResultsTable(ResultsListView& list) : m_list(list) {}

    int rowCount() const override;
    int insertRow(int position, const std::string& address) override;
    int findRow(const std::string& address) const override;
    void setCellText(int row, int column, const std::string& text) override;
    void setRowColors(int row, std::int64_t textColour, std::int64_t backColour) override;
    void deleteAllRows() override;

private:
    ResultsListView& m_list;
};

// What the scan's threads are given: the list behind the channel to its thread.
class ResultsListSink final
{
public:
    ResultsListSink(UiChannel& channel, ResultsListView& list)
        : m_table(list), m_sink(channel, m_table)
    {}
    ResultsSink& sink() { return m_sink; }

private:
    ListResultsTable m_table;
    ChannelResultsSink m_sink;
};

} // namespace trellion
