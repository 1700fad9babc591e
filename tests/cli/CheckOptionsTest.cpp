/*
 * Passes command lines to ParseCheckOptions as lists of strings and looks at what comes back,
 * without starting the program or opening the files they name. A large table settles which
 * combinations are accepted, and single tests then check the values that accepted ones produce,
 * defaults included. A second table gives the parser a made-up environment, from which --shard
 * auto takes its index. Throughout, a result carries either options or an error text, so tests
 * make sure of the options before they read them.
 */
#include "cli/CheckOptions.h"

#include <gtest/gtest.h>

#include <utility>
#include <chrono>
#include <vector>

namespace corvenna {
namespace {

// One command line and whether it can be used. The name becomes part of the test's name through
// the function at the end of the table, so it has to be unique and consist of letters, digits and
// underscores.
struct ArgsCase {
  const char* name;
  // Without the program's name, which the test puts in front. Some negative numbers are written as
  // --keep=-3, in one piece with the option, so that the leading dash cannot be taken for another
  // option.
  QStringList args;
  // Tells only whether the line is accepted. --help counts as usable, though it names nothing to
  // check.
  bool usable;
};

class CheckOptionsCases : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CheckOptionsCases, AcceptsOrRejects) {
  const ArgsCase& c = GetParam();
  // The parser expects the program's name first, as in argv, so a case with no arguments still
  // passes a list of one.
  const ParsedOptions parsed = ParseCheckOptions(QStringList{"corvenna-check"} + c.args);
  // The two checks together make sure that exactly one side is filled: a usable line has options
  // and no error, a refused one an error and no options.
  EXPECT_EQ(parsed.options.has_value(), c.usable) << parsed.error.toStdString();
  EXPECT_EQ(parsed.error.isEmpty(), c.usable);
}

// The rows come in groups. --target, --rerun, --import-ranks and --merge exclude one another, and
// an option that belongs to another, such as --keep or --render-time, is refused alone. Numbers
// are tried at their edges: shard 0/4 is accepted but 4/4 is not, since indexes run from 0 to 3;
// 601 is too long a retry delay and eleven delays are too many. "nan" is there because it can be
// read as a floating-point number. "./p.csv" and "p.csv" name the same file, so a shard may not
// write there.
INSTANTIATE_TEST_SUITE_P(
    CheckOptions, CheckOptionsCases,
    ::testing::Values(
        ArgsCase{"TargetAndFiles", {"--target", "my.test", "a.txt", "b.txt"}, true},
        ArgsCase{"TargetWithEquals", {"--target=http://my.test"}, true},
        ArgsCase{"Rerun", {"--rerun", "p.csv", "--html", "r.html"}, true},
        ArgsCase{"Help", {"--help"}, true}, ArgsCase{"Nothing", {}, false},
        ArgsCase{"UnknownOption", {"--target", "x", "--bogus"}, false},
        ArgsCase{"MissingValue", {"--target"}, false},
        ArgsCase{"BlankTarget", {"--target", "  "}, false},
        ArgsCase{"TargetAndRerun", {"--target", "x", "--rerun", "p.csv"}, false},
        ArgsCase{"RerunWithLists", {"--rerun", "p.csv", "a.txt"}, false},
        ArgsCase{"ImportRanks", {"--import-ranks", "r.txt.gz"}, true},
        ArgsCase{"ImportRanksAndKeep",
                 {"--import-ranks", "https://host/r.txt.gz", "--keep", "500"},
                 true},
        ArgsCase{"KeepWithoutImport", {"--target", "x", "--keep", "5"}, false},
        ArgsCase{"KeepZero", {"--import-ranks", "r.txt.gz", "--keep", "0"}, false},
        ArgsCase{"KeepNotANumber", {"--import-ranks", "r.txt.gz", "--keep", "ten"}, false},
        ArgsCase{"KeepNegative", {"--import-ranks", "r.txt.gz", "--keep=-3"}, false},
        ArgsCase{"ImportBlank", {"--import-ranks", " "}, false},
        ArgsCase{"ImportAndTarget", {"--import-ranks", "r.txt.gz", "--target", "x"}, false},
        ArgsCase{"ImportAndList", {"--import-ranks", "r.txt.gz", "a.txt"}, false},
        ArgsCase{"ImportAndOutput", {"--import-ranks", "r.txt.gz", "--csv", "e.csv"}, false},
        ArgsCase{"RerunWithChanges",
                 {"--rerun", "p.csv", "--project", "p.csv", "--changes", "-", "--quiet"},
                 true},
        // Whether new rows have something to compare with is known once the list is read.
        ArgsCase{"ChangesOfNewRows", {"--target", "x", "--changes", "-"}, true},
        ArgsCase{"ExportOnStandardInput", {"--jsonl", "-"}, true},
        ArgsCase{"ExportFile", {"ahrefs.csv", "--xlsx", "out.xlsx"}, true},
        ArgsCase{"ImportAndXlsx", {"--import-ranks", "r.txt.gz", "--xlsx", "o.xlsx"}, false},
        ArgsCase{"ChangesBlank", {"--rerun", "p.csv", "--changes", ""}, false},
        ArgsCase{"ImportAndChanges", {"--import-ranks", "r.txt.gz", "--changes", "-"}, false},
        ArgsCase{"ConfirmDelayFraction", {"--rerun", "p.csv", "--confirm-delay", "0.1"}, true},
        ArgsCase{"ConfirmDelayNegative", {"--rerun", "p.csv", "--confirm-delay=-1"}, false},
        ArgsCase{"ConfirmDelayWord", {"--rerun", "p.csv", "--confirm-delay", "soon"}, false},
        ArgsCase{"ConfirmDelayNotANumber", {"--rerun", "p.csv", "--confirm-delay", "nan"}, false},
        ArgsCase{"Shard", {"--target", "x", "--shard", "0/4", "--project", "p0.csv"}, true},
        ArgsCase{"ShardWithoutProject", {"--target", "x", "--shard", "0/4"}, false},
        ArgsCase{
            "ShardToStandardOutput", {"--target", "x", "--shard", "0/4", "--project", "-"}, false},
        ArgsCase{
            "ShardInPlace", {"--rerun", "p.csv", "--shard", "0/4", "--project", "./p.csv"}, false},
        ArgsCase{
            "ShardOfAProject", {"--rerun", "p.csv", "--shard", "0/4", "--project", "p0.csv"}, true},
        ArgsCase{"ShardPastN", {"--target", "x", "--shard", "4/4", "--project", "p.csv"}, false},
        ArgsCase{"ShardNoN", {"--target", "x", "--shard", "1", "--project", "p.csv"}, false},
        ArgsCase{"ShardZeroN", {"--target", "x", "--shard", "0/0", "--project", "p.csv"}, false},
        ArgsCase{
            "ShardNegative", {"--target", "x", "--shard", "-1/4", "--project", "p.csv"}, false},
        ArgsCase{"Merge", {"--merge", "all.csv", "p0.csv", "p1.csv", "--jsonl", "all.jsonl"}, true},
        ArgsCase{"MergeNothing", {"--merge", "all.csv"}, false},
        ArgsCase{"MergeAndTarget", {"--merge", "all.csv", "p0.csv", "--target", "x"}, false},
        ArgsCase{"MergeAndShard",
                 {"--merge", "all.csv", "p0.csv", "--shard", "0/2", "--project", "p.csv"},
                 false},
        ArgsCase{"ImportAndShard", {"--import-ranks", "r.txt.gz", "--shard", "0/2"}, false},
        ArgsCase{"MatchDomain", {"--target", "x", "--match", "domain"}, true},
        ArgsCase{"MatchUnknown", {"--target", "x", "--match", "site"}, false},
        ArgsCase{"RobotsTxt", {"--target", "x", "--robots-txt"}, true},
        ArgsCase{"Render",
                 {"--target", "x", "--render", "--render-time", "2.5", "--render-browser",
                  "/opt/chromium", "--render-without-sandbox"},
                 true},
        ArgsCase{"RenderTimeZero", {"--target", "x", "--render", "--render-time", "0"}, false},
        ArgsCase{"RenderTimeWord", {"--target", "x", "--render", "--render-time", "long"}, false},
        ArgsCase{"RenderTimeAlone", {"--target", "x", "--render-time", "3"}, false},
        ArgsCase{"RenderStartTimeTooShort",
                 {"--target", "x", "--render", "--render-start-time", "0.5"},
                 false},
        ArgsCase{"RenderStartTimeAlone", {"--target", "x", "--render-start-time", "30"}, false},
        ArgsCase{"NoSandboxAlone", {"--target", "x", "--render-without-sandbox"}, false},
        ArgsCase{"RetryDelaysSeconds", {"--target", "x", "--retry-delays", "1,4"}, true},
        ArgsCase{"RetryDelaysOne", {"--rerun", "p.csv", "--retry-delays=0"}, true},
        ArgsCase{"RetryDelaysEmpty", {"--target", "x", "--retry-delays", ""}, false},
        ArgsCase{"RetryDelaysGap", {"--target", "x", "--retry-delays", "1,,4"}, false},
        ArgsCase{"RetryDelaysNegative", {"--target", "x", "--retry-delays", "1,-4"}, false},
        ArgsCase{"RetryDelaysTooLong", {"--target", "x", "--retry-delays", "601"}, false},
        ArgsCase{"RetryDelaysWord", {"--target", "x", "--retry-delays", "soon"}, false},
        ArgsCase{"RetryDelaysNotANumber", {"--target", "x", "--retry-delays", "nan"}, false},
        ArgsCase{"RetryDelaysTooMany",
                 {"--target", "x", "--retry-delays", "1,1,1,1,1,1,1,1,1,1,1"},
                 false}),
    [](const ::testing::TestParamInfo<ArgsCase>& param) { return param.param.name; });

// Each output option has to land in its own field.
TEST(CheckOptions, CollectsEveryOutput) {
  // After "--" nothing is read as an option, so --odd-name.txt is a list file in spite of its
  // dashes. The "--" itself is dropped, which the comparison with a list of one name checks.
  const ParsedOptions parsed =
      ParseCheckOptions({"corvenna-check", "--target", "my.test", "--project", "p.csv", "--csv",
                         "e.csv", "--html", "r.html", "--", "--odd-name.txt"});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->projectOut, "p.csv");
  EXPECT_EQ(parsed.options->csvOut, "e.csv");
  EXPECT_EQ(parsed.options->htmlOut, "r.html");
  EXPECT_EQ(parsed.options->listFiles, QStringList{"--odd-name.txt"});
}

// Seconds on the command line become whole milliseconds in the options: 2.5 gives 2500 and 45
// gives 45000. With --render alone the times are 5000 and 20000.
TEST(CheckOptions, RenderTimeInSeconds) {
  const ParsedOptions parsed =
      ParseCheckOptions({"corvenna-check", "--target", "x", "--render", "--render-time", "2.5",
                         "--render-start-time", "45"});
  ASSERT_TRUE(parsed.options);
  EXPECT_TRUE(parsed.options->render);
  EXPECT_EQ(parsed.options->renderTimeMs, 2500);
  EXPECT_EQ(parsed.options->renderStartTimeMs, 45000);
  const ParsedOptions plain = ParseCheckOptions({"corvenna-check", "--target", "x", "--render"});
  EXPECT_EQ(plain.options->renderTimeMs, 5000);
  EXPECT_EQ(plain.options->renderStartTimeMs, 20000);
}

TEST(CheckOptions, RetryDelaysInSecondsOrMilliseconds) {
  using std::chrono::milliseconds;
  // The text after --retry-delays and the waits it has to give, in order.
  struct Case {
    const char* text;
    std::vector<milliseconds> delays;
  };
  // A number without a unit means seconds, "ms" and "s" can be mixed in one list, and a space
  // after the comma is allowed. Fractions are kept to the millisecond, so 0.05 gives 50. A delay
  // of 0 is a real entry and not a sign for none.
  for (const Case& c : {Case{"1,4", {milliseconds{1000}, milliseconds{4000}}},
                        Case{"0.05, 0.2", {milliseconds{50}, milliseconds{200}}},
                        Case{"50ms,2s,0", {milliseconds{50}, milliseconds{2000}, milliseconds{0}}},
                        Case{"1.5", {milliseconds{1500}}}}) {
    const ParsedOptions parsed =
        ParseCheckOptions({"corvenna-check", "--target", "x", "--retry-delays", c.text});
    // Ends the test if the line was refused, since the next check reads through the optional.
    ASSERT_TRUE(parsed.options) << c.text;
    EXPECT_EQ(parsed.options->retryDelays, c.delays) << c.text;
  }
  // Not given: the program's own back-offs.
  EXPECT_FALSE(ParseCheckOptions({"corvenna-check", "--target", "x"}).options->retryDelays);
}

// Ten million is a default and not a ceiling: 25 million, asked for with --keep, comes through
// unchanged.
TEST(CheckOptions, ImportKeepsTenMillionUnlessTold) {
  const ParsedOptions plain = ParseCheckOptions({"corvenna-check", "--import-ranks", "r.txt.gz"});
  ASSERT_TRUE(plain.options);
  EXPECT_EQ(plain.options->importRanks, "r.txt.gz");
  EXPECT_EQ(plain.options->keep, 10'000'000u);
  const ParsedOptions told =
      ParseCheckOptions({"corvenna-check", "--import-ranks", "r.txt.gz", "--keep", "25000000"});
  ASSERT_TRUE(told.options);
  EXPECT_EQ(told.options->keep, 25'000'000u);
}

// --shard auto/N takes its index from whichever job runner started the program.
struct AutoShardCase {
  // Used as the test's name, with the same limits as in ArgsCase.
  const char* name;
  // The whole environment of the case. Nothing is taken from the machine running the tests, so a
  // job runner there cannot change the result.
  std::vector<std::pair<QString, QString>> variables;
  // Counted from 0, whatever the job runner counts from.
  int index;  // -1: refused
};

class AutoShardCases : public ::testing::TestWithParam<AutoShardCase> {};

// Each case asks for auto/4, so an index from 0 to 3 is accepted and only the environment differs.
TEST_P(AutoShardCases, PicksTheIndex) {
  const AutoShardCase& c = GetParam();
  // Starts out empty and gets just the variables of the case.
  QProcessEnvironment environment;
  for (const auto& [name, value] : c.variables) environment.insert(name, value);
  const ParsedOptions parsed = ParseCheckOptions(
      {"corvenna-check", "--target", "my.test", "--shard", "auto/4", "--project", "p.csv"},
      environment);
  // A refusal has to name the option in its message. The test then returns, as there is no shard
  // to look at.
  if (c.index < 0) {
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.error.startsWith("--shard auto")) << parsed.error.toStdString();
    return;
  }
  ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
  // The shard is an optional inside the options, so it needs a check of its own before it is read.
  ASSERT_TRUE(parsed.options->shard);
  EXPECT_EQ(parsed.options->shard->index, c.index);
  EXPECT_EQ(parsed.options->shard->count, 4);
}

// The index is the runner's number less the number it starts from. JOB_COMPLETION_INDEX starts
// from 0 and is taken as it is; for Slurm the smallest task is subtracted, 12 - 10 = 2;
// PARALLEL_SEQ starts from 1, so 4 gives 3. What falls outside 0 to 3 is refused and not wrapped
// round: 5 - 1 = 4 is too high, 0 - 1 and 1 - 2 are below zero. An environment with none of these
// variables, or with a word for the number, is refused too.
INSTANTIATE_TEST_SUITE_P(
    CheckOptions, AutoShardCases,
    ::testing::Values(
        AutoShardCase{"KubernetesIndexed", {{"JOB_COMPLETION_INDEX", "2"}}, 2},
        AutoShardCase{"KubernetesFirst", {{"JOB_COMPLETION_INDEX", "0"}}, 0},
        AutoShardCase{
            "SlurmFromZero", {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, 3},
        AutoShardCase{
            "SlurmFromOne", {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}}, 0},
        AutoShardCase{
            "SlurmFromTen", {{"SLURM_ARRAY_TASK_ID", "12"}, {"SLURM_ARRAY_TASK_MIN", "10"}}, 2},
        AutoShardCase{"GnuParallelCountsFromOne", {{"PARALLEL_SEQ", "4"}}, 3},
        AutoShardCase{"GnuParallelFirst", {{"PARALLEL_SEQ", "1"}}, 0},
        AutoShardCase{"NoneSet", {{"HOME", "/root"}}, -1},
        AutoShardCase{"PastTheLast", {{"PARALLEL_SEQ", "5"}}, -1},
        AutoShardCase{"ParallelZero", {{"PARALLEL_SEQ", "0"}}, -1},
        AutoShardCase{"NotANumber", {{"JOB_COMPLETION_INDEX", "two"}}, -1},
        AutoShardCase{"SlurmBelowItsFirst",
                      {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "2"}},
                      -1}),
    [](const ::testing::TestParamInfo<AutoShardCase>& param) { return param.param.name; });

// PARALLEL_SEQ is 1, which auto would turn into index 0. The 3 in 3/8 has to win, so written
// numbers give the same shard under whatever runner started the program.
TEST(CheckOptions, FixedShardIgnoresTheJobRunner) {
  QProcessEnvironment environment;
  environment.insert("PARALLEL_SEQ", "1");
  const ParsedOptions parsed = ParseCheckOptions(
      {"corvenna-check", "--rerun", "p.csv", "--shard", "3/8", "--project", "q.csv"}, environment);
  ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
  EXPECT_EQ(parsed.options->shard->index, 3);
  EXPECT_EQ(parsed.options->shard->count, 8);
}

}  // namespace
}  // namespace corvenna
