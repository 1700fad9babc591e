#pragma once

#include <string>
#include <string_view>

#include "core/table/ResultsTable.h"

namespace corvenna {

// One comma-separated field.
std::string EncodeField(std::string_view text);
// The whole project (keepMarkup) or export file, every line ending in CR LF.
std::string SaveTableCsv(const ResultsTable& table, bool keepMarkup);

}  // namespace corvenna
