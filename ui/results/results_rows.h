#pragma once

#include "report/report_writers.h"

#include <vector>

class QTreeWidget;

namespace trellion {

// The four visible columns of every row of the results list, from the first row down in
// the order the list shows them. The only place the reports read the list.
std::vector<ReportRow> readReportRows(const QTreeWidget& list);

} // namespace trellion
