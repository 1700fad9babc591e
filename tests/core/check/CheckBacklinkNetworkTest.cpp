// The whole check of one page over HTTPS: download, then analysis.
#include <gtest/gtest.h>

#include <string>

#include "support/OneAtATime.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

namespace corvenna {
namespace {

using test::Action;
using test::TestServer;

// The rel sits on the link's own tag and "Site" in a nested b element, so this one page shows two
// things: sponsored counts as nofollow, and "My " and "Site" are joined and lower-cased to "my
// site".
constexpr const char* kPage =
    "<html><body>\r\n<p>Friends: <a href=\"https://my.test/\" rel=\"sponsored\">My "
    "<b>Site</b></a></p>\r\n</body></html>";

using test::TrustTestCa;

const RetrySettings kNoRetries{{}, {}};

TEST(PageCheckOverTls, FindsTheLinkOnAnHttpsPage) {
  TestServer tls(TestServer::Tls::Trusted);
  tls.Answer("/links", Action::Ok(kPage));
  const PageVerdict verdict = test::CheckPage(tls.Url("/links"), "my.test", TrustTestCa(), kNoRetries);
  EXPECT_EQ(verdict.outcome.kind, Outcome::Linked);
  EXPECT_EQ(verdict.targetUrl, "http://my.test");
  EXPECT_EQ(verdict.link.anchorText, "my site");
  EXPECT_TRUE(verdict.link.nofollow);
}

TEST(PageCheckOverTls, FollowsAnHttpToHttpsRedirect) {
  TestServer tls(TestServer::Tls::Trusted);
  tls.Answer("/links", Action::Ok(kPage));
  TestServer plain;
  // The 301 leads from one server to the other, so the test CA must be trusted for the second hop
  // only.
  plain.Answer("/old", Action::Redirect(tls.Url("/links"), 301));
  const PageVerdict verdict =
      test::CheckPage(plain.Url("/old"), "http://my.test/", TrustTestCa(), kNoRetries);
  EXPECT_EQ(verdict.outcome.kind, Outcome::Linked);
  EXPECT_EQ(verdict.link.anchorText, "my site");
}

TEST(PageCheckOverTls, UntrustedCertificateIsUnreachable) {
  TestServer tls(TestServer::Tls::Trusted);
  tls.Answer("/links", Action::Ok(kPage));
  // The system store does not know the test CA.
  const PageVerdict verdict =
      test::CheckPage(tls.Url("/links"), "my.test", test::QuickSettings(), kNoRetries);
  EXPECT_EQ(verdict.outcome.kind, Outcome::Unreachable);
  EXPECT_FALSE(verdict.link.found);
  EXPECT_FALSE(verdict.link.nofollow);
  EXPECT_EQ(verdict.targetUrl, "my.test");
}

}  // namespace
}  // namespace corvenna
