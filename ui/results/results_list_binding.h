#pragma once

#include "results/scan_results.h"
#include "ui/results/results_list_view.h"

namespace trellion {

// Makes a results list show a ScanResults: every change of the results reaches the list's
// items at once, in the same positions, and the list's sorts order the results. The list's
// hidden colour cells show each row's colours. Lives on the UI thread, as both do.
class ResultsListBinding final : public ScanResults::Observer, public ListRowSource
{
public:
    ResultsListBinding(ScanResults& results, ResultsListView& list);
    ~ResultsListBinding() override;
    ResultsListBinding(const ResultsListBinding&) = delete;
    ResultsListBinding& operator=(const ResultsListBinding&) = delete;

    void resultsCleared() override;
    void rowAppended(int position) override;
    void rowChanged(int position) override;
    void rowsReordered(const std::vector<int>& order) override;

    std::string cellText(int position, int column) const override;
    void reorder(const std::vector<int>& order) override;

private:
    void showRow(int position);

    ScanResults& m_results;
    ResultsListView& m_list;
};

} // namespace trellion
