#include "core/text/HiddenPasswords.h"

#include <gtest/gtest.h>

#include <string>

namespace corvenna {
namespace {

struct HiddenCase {
  const char* name;
  std::string text;
  std::string url;   // HideUrlPassword of text
  std::string free;  // HidePasswords of text
};

class HiddenPasswordsTest : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenPasswordsTest, ShowsTheUserAndHidesThePassword) {
  EXPECT_EQ(HideUrlPassword(GetParam().text), GetParam().url);
  EXPECT_EQ(HidePasswords(GetParam().text), GetParam().free);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenPasswordsTest,
    ::testing::Values(
        HiddenCase{"UserAndPassword", "http://alice:S3cret@host/page", "http://alice:***@host/page",
                   "http://alice:***@host/page"},
        HiddenCase{"UserOnlyStays", "https://alice@host:8080/", "https://alice@host:8080/",
                   "https://alice@host:8080/"},
        HiddenCase{"PortStays", "http://host:8080/a@b", "http://host:8080/a@b",
                   "http://host:8080/a@b"},
        HiddenCase{"AtInPassword", "http://a:b@c@host/", "http://a:***@host/",
                   "http://a:***@host/"},
        HiddenCase{"NoScheme", "alice:pw@host/x", "alice:***@host/x", "alice:pw@host/x"},
        HiddenCase{"AtInPathStays", "http://host/a@b?c=d@e", "http://host/a@b?c=d@e",
                   "http://host/a@b?c=d@e"},
        HiddenCase{"AddressInTheQuery", "host/?u=http://a:b@c", "host/?u=http://a:***@c",
                   "host/?u=http://a:***@c"},
        HiddenCase{"InAnErrorText", "cannot download \"http://u:pw@h/r.gz\" (http://v:x@h)",
                   "cannot download \"http://u:***@h/r.gz\" (http://v:***@h)",
                   "cannot download \"http://u:***@h/r.gz\" (http://v:***@h)"},
        HiddenCase{"AlreadyHidden", "http://u:***@h/", "http://u:***@h/", "http://u:***@h/"},
        HiddenCase{"EmptyPasswordStays", "http://u:@h/", "http://u:@h/", "http://u:@h/"},
        HiddenCase{"MailAddressStays", "mailto:x@y.test", "mailto:x@y.test", "mailto:x@y.test"},
        HiddenCase{"Empty", "", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace corvenna
