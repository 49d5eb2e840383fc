#include "results/channel_results_sink.h"

#include "scan/ui_channel.h"

namespace trellion {

ChannelResultsSink::ChannelResultsSink(UiChannel& channel, ResultsTable& table)
    : m_channel(channel), m_table(table)
{}

int ChannelResultsSink::rowCount()
{
    int count = 0;
    m_channel.call([&] { count = m_table.rowCount(); });
    return count;
}

int ChannelResultsSink::insertRow(int position, const std::string& address)
{
    int inserted = -1;
    m_channel.call([&] { inserted = m_table.insertRow(position, address); });
    return inserted;
}

void ChannelResultsSink::setCell(const std::string& address, int column, const std::string& text)
{
    m_channel.call([&] {
        if (const int row = m_table.findRow(address); row >= 0) {
            m_table.setCellText(row, column, text);
        }
    });
}

void ChannelResultsSink::setRowColors(const std::string& address, std::int64_t textColour,
                                      std::int64_t backColour)
{
    m_channel.call([&] {
        if (const int row = m_table.findRow(address); row >= 0) {
            m_table.setRowColors(row, textColour, backColour);
        }
    });
}

void ChannelResultsSink::deleteAllRows()
{
    m_channel.call([&] { m_table.deleteAllRows(); });
}

} // namespace trellion
