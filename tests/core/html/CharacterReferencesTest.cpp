/*
 * Checks how character references in a string are decoded, once as page text and once as an
 * attribute value. The fixture runs every table row through DecodeReferences in both contexts, so
 * a row whose two expected strings differ pins a rule that depends on the context. Expected
 * characters outside ASCII are written as their UTF-8 bytes. A separate test covers the
 * AppendDecoded flag that turns one kind of reference into a plain space.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/html/CharacterReferences.h"

using namespace std::string_literals;

namespace corvenna {
namespace {

struct ReferenceCase {
  // Becomes the suffix of the test's name, so it must be unique within the table and made of
  // letters and digits.
  const char* name;
  // A std::string rather than a C string, so that the NulStays row can carry text beyond its NUL.
  std::string text;
  std::string inText;       // decoded as text
  std::string inAttribute;  // decoded as an attribute value
};

class DecodeReferencesTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(DecodeReferencesTest, Decodes) {
  const ReferenceCase& c = GetParam();
  EXPECT_EQ(DecodeReferences(c.text, ReferenceContext::Text), c.inText);
  EXPECT_EQ(DecodeReferences(c.text, ReferenceContext::Attribute), c.inAttribute);
}

// A legacy name may lack its semicolon, but in an attribute it stays undecoded when a letter,
// digit or equals sign follows: "&lt1" gives "<1" as text and "&lt1" as an attribute value, while
// "&amp " before it is decoded in both.
INSTANTIATE_TEST_SUITE_P(
    Standard, DecodeReferencesTest,
    ::testing::Values(
        ReferenceCase{"PlainText", "a b", "a b", "a b"},
        ReferenceCase{"Named", "&lt;&amp;&gt;&quot;&apos;", "<&>\"'", "<&>\"'"},
        ReferenceCase{"LongestName", "&CounterClockwiseContourIntegral;", "\xE2\x88\xB3",
                      "\xE2\x88\xB3"},
        ReferenceCase{"CaseMatters", "&Eacute;&eacute;&EACUTE;", "\xC3\x89\xC3\xA9&EACUTE;",
                      "\xC3\x89\xC3\xA9&EACUTE;"},
        ReferenceCase{"TwoCodePoints", "&bne;", "=\xE2\x83\xA5", "=\xE2\x83\xA5"},
        ReferenceCase{"LegacyWithoutSemicolon", "&amp &lt1", "& <1", "& &lt1"},
        ReferenceCase{"LegacyPrefixOfLongerWord", "&notit; &notin;", "\xC2\xACit; \xE2\x88\x89",
                      "&notit; \xE2\x88\x89"},
        ReferenceCase{"LegacyBeforeEqualsInAttribute", "?a=1&copy=2", "?a=1\xC2\xA9=2",
                      "?a=1&copy=2"},
        ReferenceCase{"NonLegacyNeedsSemicolon", "&rsquo &hellip", "&rsquo &hellip",
                      "&rsquo &hellip"},
        ReferenceCase{"UnknownName", "&zz; & &;", "&zz; & &;", "&zz; & &;"},
        ReferenceCase{"Decimal", "&#65;&#0066;&#67", "ABC", "ABC"},
        ReferenceCase{"Hex", "&#x41;&#X42;&#x43", "ABC", "ABC"},
        ReferenceCase{"NoDigits", "&#; &#x; &#xg;", "&#; &#x; &#xg;", "&#; &#x; &#xg;"},
        ReferenceCase{"Windows1252Range", "&#128;&#x92;&#x9F;", "\xE2\x82\xAC\xE2\x80\x99\xC5\xB8",
                      "\xE2\x82\xAC\xE2\x80\x99\xC5\xB8"},
        ReferenceCase{"Windows1252Undefined", "&#x81;", "\xC2\x81", "\xC2\x81"},
        ReferenceCase{"ZeroSurrogateAndOutOfRange", "&#0;&#xD800;&#x110000;&#99999999999999;",
                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        ReferenceCase{"Astral", "&#x1F600;", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        ReferenceCase{"AmpersandAtEnd", "a&", "a&", "a&"},
        ReferenceCase{"NulStays", "a\0&amp;"s, "a\0&"s, "a\0&"s}),
    [](const auto& row) { return std::string(row.param.name); });

// The three named spellings, including the one without a semicolon, each give a plain space; the
// numeric &#160; still gives U+00A0, the bytes C2 A0.
TEST(DecodeReferences, NbspAsSpaceOnlyForTheName) {
  std::string out;
  AppendDecoded("&nbsp;&nbsp&NonBreakingSpace;&#160;", ReferenceContext::Text, out, true);
  EXPECT_EQ(out, "   \xC2\xA0");
}

}  // namespace
}  // namespace corvenna
