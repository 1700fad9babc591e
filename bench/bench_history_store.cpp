// The link history's size: LINKS links (1,000,000 unless given) checked RUNS times (30), a
// hundredth of them changing at each run (a link lost, or found again), recorded as a run of
// corvenna-check records them. Prints one JSON line: the store's bytes, the bytes of the same data
// as plain text (one tab-separated line per link, per event and per run), the seconds recording
// took and the most seconds one run's recording took.
//
// usage: bench_history_store [LINKS [RUNS]]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/history/HistorySession.h"
#include "support/ScratchFolder.h"

namespace {

using namespace corvenna;

constexpr const char* kTarget = "http://my.site.example/";

RowCells Row(std::size_t link, bool linked) {
  RowCells row;
  row.cells[0] = std::to_string(link + 1);
  // Appended piece by piece: GCC 12 at -O3 warns falsely of an overlap in "..." + string.
  std::string& url = row.cells[1];
  url = "http://site";
  url += std::to_string(link % 5000);
  url += ".example/page/";
  url += std::to_string(link);
  url += ".html";
  row.cells[2].push_back('3');  // assigning "3" trips the same false warning
  std::string& anchor = row.cells[3];
  anchor = "<a href=\"";
  anchor += kTarget;
  anchor += "\">";
  anchor += linked ? "best &amp; cheapest widgets" : "not found";
  anchor += "</a>";
  row.cells[4] = linked ? "Yes" : "No";
  row.cells[5] = "Yes";
  return row;
}

std::string DayOf(int run) {
  char at[32];
  std::snprintf(at, sizeof at, "2026-%02d-%02dT03:00:00Z", 1 + run / 28, 1 + run % 28);
  return at;
}

std::size_t Tabbed(std::initializer_list<const std::string*> fields) {
  std::size_t bytes = 0;
  for (const std::string* field : fields) bytes += field->size() + 1;  // its tab or the newline
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t links = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 30;
  const test::ScratchFolder folder;
  const std::string path = folder.File("history.sqlite");

  // Each link is linked at first; at each later run a hundredth of them flips.
  std::vector<bool> linked(links, true);
  double seconds = 0;
  double slowest = 0;
  for (int run = 0; run < runs; ++run) {
    const auto started = std::chrono::steady_clock::now();
    HistorySession history(path, std::chrono::seconds(5),
                           [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    if (!history.InUse()) return 1;
    history.BeginRun("bench");
    std::vector<std::pair<RowCells, Outcome>> rows;
    rows.reserve(links);
    for (std::size_t link = 0; link < links; ++link) {
      if (run > 0 && link % 100 == static_cast<std::size_t>(run) % 100)
        linked[link] = !linked[link];
      RowCells row = Row(link, linked[link]);
      const Outcome outcome = linked[link] ? Outcome::Linked : Outcome::LinkMissing;
      history.Record(row, outcome, DayOf(run));
      rows.emplace_back(std::move(row), outcome);
    }
    history.FinishRun(rows);
    if (!history.InUse()) return 1;
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    seconds += took;
    slowest = std::max(slowest, took);
  }

  // The same data as plain text, read back from the store.
  std::size_t textBytes = 0;
  {
    const auto store = HistoryStore::OpenToRead(path, std::chrono::seconds(5));
    for (std::size_t link = 0; link < links; ++link) {
      const LinkRecord key = NewLinkRecord(Row(link, true));
      if (const auto record = store->Find(key.target, key.backlinkUrl)) {
        textBytes += Tabbed({&record->target, &record->backlinkUrl, &record->pageRank,
                             &record->anchor, &record->backlink, &record->doFollow,
                             &record->outcome, &record->firstSeen, &record->lastSeen,
                             &record->lastChecked, &record->lostAt, &record->lostWhy});
      }
    }
    for (const HistoryEvent& event : store->LatestEvents("", 1 << 30)) {
      const std::string run = std::to_string(event.run);
      textBytes += Tabbed({&run, &event.at, &event.kind, &event.detail, &event.target,
                           &event.backlinkUrl});
    }
    for (const RunSummary& summary : store->Runs("")) {
      const std::string id = std::to_string(summary.id);
      textBytes += Tabbed({&id, &summary.started, &summary.finished, &summary.source}) + 6 * 8;
    }
  }
  std::uintmax_t storeBytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.is_regular_file()) storeBytes += entry.file_size();
  std::printf(
      "{\"links\": %zu, \"runs\": %d, \"store_bytes\": %ju, \"text_bytes\": %zu, "
      "\"seconds\": %.3f, \"slowest_run_seconds\": %.3f}\n",
      links, runs, storeBytes, textBytes, seconds, slowest);
  return 0;
}
