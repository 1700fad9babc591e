#include <gtest/gtest.h>

#include <string>

#include "core/pagerank/RegistrableDomain.h"

namespace {

struct DomainCase {
  const char* name;
  const char* url;
  const char* domain;  // "" when the address has none
};

class RankDomainOfUrl : public ::testing::TestWithParam<DomainCase> {};

TEST_P(RankDomainOfUrl, FindsTheRegistrableDomain) {
  EXPECT_EQ(corvenna::RankDomainOfUrl(GetParam().url), GetParam().domain) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RankDomainOfUrl,
    ::testing::Values(
        DomainCase{"Plain", "http://example.com/", "example.com"},
        DomainCase{"Www", "http://www.example.com/page?x=1#top", "example.com"},
        DomainCase{"DeepSubdomain", "http://a.b.c.example.com/", "example.com"},
        DomainCase{"TwoLabelSuffix", "http://www.shop.example.co.uk/", "example.co.uk"},
        DomainCase{"ExceptionRule", "http://www.city.kawasaki.jp/", "city.kawasaki.jp"},
        DomainCase{"PrivateSuffix", "https://someone.github.io/blog", "someone.github.io"},
        DomainCase{"UpperCase", "HTTPS://WWW.Example.COM/", "example.com"},
        DomainCase{"Port", "http://www.example.com:8080/x", "example.com"},
        DomainCase{"UserInfo", "http://user:secret@www.example.com/", "example.com"},
        DomainCase{"TrailingDot", "http://www.example.com./", "example.com"},
        DomainCase{"NoScheme", "www.example.com/page", "example.com"},
        DomainCase{"BlanksAround", "  http://example.com/ \t", "example.com"},
        DomainCase{"Backslashes", "http:\\\\www.example.com\\a", "example.com"},
        DomainCase{"IdnInScript",
                   "http://www.b\xC3\xBC"
                   "cher.de/",
                   "xn--bcher-kva.de"},
        DomainCase{"IdnUpperCase",
                   "http://B\xC3\x9C"
                   "CHER.de/",
                   "xn--bcher-kva.de"},
        DomainCase{"IdnAlready", "http://shop.xn--bcher-kva.de/", "xn--bcher-kva.de"},
        DomainCase{"IdnSuffix", "http://www.example.\xD1\x80\xD1\x84/", "example.xn--p1ai"},
        DomainCase{"Ipv4", "http://127.0.0.1/", ""},
        DomainCase{"Ipv4ShortForm", "http://127.1:8080/", ""},
        DomainCase{"Ipv6", "http://[2001:db8::1]:8080/", ""},
        DomainCase{"PublicSuffixItself", "http://co.uk/", ""},
        DomainCase{"SingleLabel", "http://intranet/", ""}, DomainCase{"Empty", "", ""},
        DomainCase{"NotAnAddress", "two words", ""},
        DomainCase{"BadIdn", "http://\xFF\xFE.com/", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
