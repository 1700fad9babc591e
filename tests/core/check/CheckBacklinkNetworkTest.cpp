// The whole check of one page over the network: download, then analysis.
#include <gtest/gtest.h>

#include <string>

#include "core/check/BacklinkCheck.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

namespace corvenna {
namespace {

using test::Action;
using test::TestServer;

constexpr const char* kPage =
    "<html><body>\r\n<p>Friends: <a href=\"https://my.test/\" rel=\"sponsored\">My "
    "<b>Site</b></a></p>\r\n</body></html>";

using test::TrustTestCa;

TEST(CheckBacklinkNetwork, FindsTheLinkOnAnHttpsPage) {
  TestServer tls(TestServer::Tls::Trusted);
  tls.Answer("/links", Action::Ok(kPage));
  std::string target = "my.test";
  std::string anchor;
  bool nofollow = false;
  EXPECT_TRUE(CheckBacklink(tls.Url("/links"), target, anchor, nofollow, TrustTestCa()));
  EXPECT_EQ(target, "http://my.test");
  EXPECT_EQ(anchor, "my site");
  EXPECT_TRUE(nofollow);
}

TEST(CheckBacklinkNetwork, FollowsAnHttpToHttpsRedirect) {
  TestServer tls(TestServer::Tls::Trusted);
  tls.Answer("/links", Action::Ok(kPage));
  TestServer plain;
  plain.Answer("/old", Action::Redirect(tls.Url("/links"), 301));
  std::string target = "http://my.test/";
  std::string anchor;
  bool nofollow = false;
  EXPECT_TRUE(CheckBacklink(plain.Url("/old"), target, anchor, nofollow, TrustTestCa()));
  EXPECT_EQ(anchor, "my site");
}

TEST(CheckBacklinkNetwork, UntrustedCertificateIsNotFound) {
  TestServer tls(TestServer::Tls::Trusted);
  tls.Answer("/links", Action::Ok(kPage));
  std::string target = "my.test";
  std::string anchor = "stale";
  bool nofollow = true;
  // The system store does not know the test CA.
  EXPECT_FALSE(CheckBacklink(tls.Url("/links"), target, anchor, nofollow, test::QuickSettings()));
  EXPECT_EQ(anchor, "");
  EXPECT_FALSE(nofollow);
  EXPECT_EQ(target, "my.test");
}

}  // namespace
}  // namespace corvenna
