#include "core/table/PackedRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace corvenna {
namespace {

// Cells that stress the length prefix: empty, one byte, lengths on each side of the 1- and 2-byte
// boundaries (127/128, 16383/16384), and bytes the prefix itself uses (NUL, 0x80, 0xFF).
std::string RandomCell(std::mt19937& random) {
  static const std::vector<std::size_t> lengths = {0, 0, 1, 5, 127, 128, 129, 16383, 16384, 70000};
  std::string cell(lengths[random() % lengths.size()], '\0');
  for (char& c : cell)
    c = static_cast<char>(random() % 4 == 0 ? "\0\x80\xFF"[random() % 3] : 'a' + random() % 26);
  return cell;
}

void ExpectSame(const PackedRow& row, const std::vector<std::string>& model, int step) {
  for (std::size_t c = 0; c < model.size() + 2; ++c)
    ASSERT_EQ(row.Cell(c), c < model.size() ? model[c] : std::string())
        << "cell " << c << ", step " << step;
}

// Random writes, whole-prefix writes and truncations against a plain vector of cells.
TEST(PackedRow, AgreesWithAVectorOfCells) {
  std::mt19937 random(7);
  PackedRow row;
  std::vector<std::string> model;
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 4) {
      case 0:
      case 1: {
        const std::size_t col = random() % 8;
        const std::string text = RandomCell(random);
        row.SetCell(col, text);
        if (model.size() <= col) model.resize(col + 1);
        model[col] = text;
        break;
      }
      case 2: {
        std::vector<std::string> cells(random() % 7);
        for (auto& cell : cells) cell = RandomCell(random);
        const std::vector<std::string_view> views(cells.begin(), cells.end());
        row.SetFirstCells(views);
        if (model.size() < cells.size()) model.resize(cells.size());
        std::copy(cells.begin(), cells.end(), model.begin());
        break;
      }
      default: {
        const std::size_t keep = random() % 8;
        row.KeepCells(keep);
        if (model.size() > keep) model.resize(keep);
        break;
      }
    }
    ExpectSame(row, model, step);
  }
}

}  // namespace
}  // namespace corvenna
