#include "cli/CheckOptions.h"

#include <gtest/gtest.h>

namespace corvenna {
namespace {

struct ArgsCase {
  const char* name;
  QStringList args;
  bool usable;
};

class CheckOptionsCases : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CheckOptionsCases, AcceptsOrRejects) {
  const ArgsCase& c = GetParam();
  const ParsedOptions parsed = ParseCheckOptions(QStringList{"corvenna-check"} + c.args);
  EXPECT_EQ(parsed.options.has_value(), c.usable) << parsed.error.toStdString();
  EXPECT_EQ(parsed.error.isEmpty(), c.usable);
}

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
        ArgsCase{"ChangesOfNewRows", {"--target", "x", "--changes", "-"}, false},
        ArgsCase{"ChangesBlank", {"--rerun", "p.csv", "--changes", ""}, false},
        ArgsCase{"ImportAndChanges", {"--import-ranks", "r.txt.gz", "--changes", "-"}, false},
        ArgsCase{"ConfirmDelayFraction", {"--rerun", "p.csv", "--confirm-delay", "0.1"}, true},
        ArgsCase{"ConfirmDelayNegative", {"--rerun", "p.csv", "--confirm-delay=-1"}, false},
        ArgsCase{"ConfirmDelayWord", {"--rerun", "p.csv", "--confirm-delay", "soon"}, false},
        ArgsCase{"ConfirmDelayNotANumber", {"--rerun", "p.csv", "--confirm-delay", "nan"}, false}),
    [](const ::testing::TestParamInfo<ArgsCase>& param) { return param.param.name; });

TEST(CheckOptions, CollectsEveryOutput) {
  const ParsedOptions parsed =
      ParseCheckOptions({"corvenna-check", "--target", "my.test", "--project", "p.csv", "--csv",
                         "e.csv", "--html", "r.html", "--", "--odd-name.txt"});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->projectOut, "p.csv");
  EXPECT_EQ(parsed.options->csvOut, "e.csv");
  EXPECT_EQ(parsed.options->htmlOut, "r.html");
  EXPECT_EQ(parsed.options->listFiles, QStringList{"--odd-name.txt"});
}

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

}  // namespace
}  // namespace corvenna
