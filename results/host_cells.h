#pragma once

#include "results/report_row.h"
#include "sweep/swept_host.h"

#include <string>

// The texts of a swept host as the window's list shows it, made here and nowhere before.
namespace trellion::results {

inline constexpr char LocalSystemText[] = "This is Your Local System";
inline constexpr char RouterText[] = "This is Your Router/Modem";

// The description column of a host in its role; empty for any other host.
const char* descriptionOf(sweep::Role role);

// The four cells of a host's finished row: address, name, MAC address and description.
ReportRow hostCells(const sweep::SweptHost& host);

} // namespace trellion::results
