// A whole run of 200 rows through the run controller, every page answered after 100 ms and every
// PageRank at once. The ideal with four workers is 200 x 0.1 s / 4 = 5 s. The server is the one
// at CORVENNA_BENCH_SERVER when set (a bench_server process), else one in this process.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "Fixtures.h"
#include "RunServer.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "engine/UserPrompts.h"
#include "support/FakePrompts.h"

namespace {

using namespace corvenna;
using namespace std::chrono_literals;

std::string ServerUrl() {
  static std::unique_ptr<test::TestServer> local;
  if (const char* url = std::getenv("CORVENNA_BENCH_SERVER")) return url;
  if (!local) {
    local = std::make_unique<test::TestServer>();
    local->Handle(bench::RunHandler());
  }
  return local->Url("");
}

CheckSettings Settings(const std::string& server) {
  CheckSettings settings;
  settings.pageRankHost = server;
  for (FetchSettings* fetch : {&settings.page, &settings.pageRank}) {
    fetch->connectTimeout = 2s;
    fetch->idleTimeout = 3s;
    fetch->totalTimeout = 5s;
  }
  return settings;
}

void BM_Run200(benchmark::State& state) {
  const std::string server = ServerUrl();
  const std::string list = bench::RunList(server);
  for (auto _ : state) {
    ResultsModel model;
    test::FakePrompts prompts;
    RunController controller(model, prompts);
    controller.SetSettings(Settings(server));
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&controller, &RunController::runFinished, &loop, [&] {
      finished = true;
      loop.quit();
    });
    QTimer::singleShot(60s, &loop, &QEventLoop::quit);
    controller.Start(bench::kTargetUrl, list);
    loop.exec();

    state.PauseTiming();
    // A run on an empty table asks nothing; anything asked is a fault of the benchmark.
    if (!prompts.asked.isEmpty())
      throw std::logic_error("unexpected question: " + prompts.asked.first().toStdString());
    if (!finished) throw std::runtime_error("the run did not finish within a minute");
    if (model.TableRowCount() != bench::kRunRows + 1) throw std::logic_error("the run lost rows");
    for (int r = 1; r < model.TableRowCount(); ++r) {
      if (model.GetCell(4, r) != "Yes")
        throw std::logic_error("row " + std::to_string(r) + " did not find its link");
    }
    // By number, highest first.
    for (int r = 2; r < model.TableRowCount(); ++r) {
      if (std::stoi(model.GetCell(2, r - 1)) < std::stoi(model.GetCell(2, r)))
        throw std::logic_error("the table is not sorted by PageRank");
    }
    state.ResumeTiming();
  }
}

BENCHMARK(BM_Run200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
