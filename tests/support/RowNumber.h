#pragma once

#include <optional>
#include <string>

namespace corvenna::test {

// The row number in a page path or in a PageRank query that carries the page's URL:
// "/row12.html" gives 12. The local servers of the run tests answer each row by it.
inline std::optional<int> RowNumberIn(const std::string& target) {
  const std::size_t at = target.find("row");
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = at + 3;
  int row = 0;
  for (; end < target.size() && target[end] >= '0' && target[end] <= '9'; ++end)
    row = row * 10 + (target[end] - '0');
  if (end == at + 3) return std::nullopt;
  return row;
}

}  // namespace corvenna::test
