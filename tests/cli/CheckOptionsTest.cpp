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
    ::testing::Values(ArgsCase{"TargetAndFiles", {"--target", "my.test", "a.txt", "b.txt"}, true},
                      ArgsCase{"TargetWithEquals", {"--target=http://my.test"}, true},
                      ArgsCase{"Rerun", {"--rerun", "p.csv", "--html", "r.html"}, true},
                      ArgsCase{"Help", {"--help"}, true}, ArgsCase{"Nothing", {}, false},
                      ArgsCase{"UnknownOption", {"--target", "x", "--bogus"}, false},
                      ArgsCase{"MissingValue", {"--target"}, false},
                      ArgsCase{"BlankTarget", {"--target", "  "}, false},
                      ArgsCase{"TargetAndRerun", {"--target", "x", "--rerun", "p.csv"}, false},
                      ArgsCase{"RerunWithLists", {"--rerun", "p.csv", "a.txt"}, false}),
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

}  // namespace
}  // namespace corvenna
