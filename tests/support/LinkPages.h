// Pages made from a grammar of the markup the page analysis must read as a browser does: links
// written every valid way, and the places where a link is not on the page. Each choice comes from
// a source of numbers, seeded for a test or the fuzzer's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvenna::test {

constexpr std::string_view kPagesTarget = "http://my.site/p";

class LinkPageMaker {
 public:
  // pick(n) gives a number below n.
  explicit LinkPageMaker(std::function<unsigned(unsigned)> pick) : pick_(std::move(pick)) {}

  std::string Page() {
    std::string page;
    if (Pick(4) == 0) page += "<!DOCTYPE html>";
    const unsigned parts = 1 + Pick(12);
    for (unsigned k = 0; k < parts; ++k) Part(page, 0);
    if (Pick(20) == 0) page += "<plaintext>" + Text() + Link();
    return page;
  }

 private:
  unsigned Pick(unsigned n) { return n <= 1 ? 0 : pick_(n) % n; }

  template <std::size_t N>
  std::string_view One(const std::array<std::string_view, N>& options) {
    return options[Pick(N)];
  }

  std::string Text() {
    static constexpr std::array<std::string_view, 24> kWords = {
        "Best",     " ",      "widgets",   "&amp;",    "&rsquo;",  "&nbsp;",  "&#146;",
        "&#x80;",   "&copy",  "&notit;",   "&zz;",     "&",        "a < b",   "\r\n",
        "\xC3\xA9", "&#0;",   "&#xD800;",  "&eacute;", "CAPS",     "\t",      "&lt;a href=x&gt;",
        "&ampx",    "&#65",   "&NotEqualTilde;"};
    std::string text;
    const unsigned words = Pick(5);
    for (unsigned k = 0; k < words; ++k) text += One(kWords);
    if (Pick(6) == 0) {
      // Any bytes but those that would start markup or end an attribute value.
      const unsigned bytes = 1 + Pick(8);
      for (unsigned k = 0; k < bytes; ++k) {
        const char c = static_cast<char>(Pick(256));
        text += std::string_view("<>\"'`=").find(c) == std::string_view::npos ? c : ' ';
      }
    }
    return text;
  }

  std::string Href() {
    static constexpr std::array<std::string_view, 14> kHrefs = {
        "http://my.site/p",    "https://my.site/p",     "//my.site/p",
        "HTTP://MY.SITE/P/deeper", "http://my.site/pa",  "http://other.site/p",
        "ftp://my.site/p",     "http&#58;//my.site/p",  " \n http://my.site/p ",
        "http://my.site/p?a=1&amp;b=2", "http://my.site/p?a=1&copy=2", "http://my.si\tte/p",
        "/p",                  "http://my.site/"};
    return std::string(One(kHrefs));
  }

  std::string Value(std::string_view value) {
    switch (Pick(4)) {
      case 0:
        return "=\"" + std::string(value) + "\"";
      case 1:
        return "='" + std::string(value) + "'";
      case 2:
        // Unquoted: only when the value has nothing that would end it.
        if (value.find_first_of(" \t\n\r\"'<>=`") == std::string_view::npos && !value.empty())
          return "=" + std::string(value);
        return "=\"" + std::string(value) + "\"";
      default:
        return " \r\n= \t\"" + std::string(value) + "\"";
    }
  }

  std::string Attributes() {
    static constexpr std::array<std::string_view, 8> kRels = {
        "nofollow", "ugc", "Sponsored noopener", "noopener", "nofollowing", "", "author &amp; me",
        "external\nnofollow"};
    std::string attrs;
    const unsigned count = 1 + Pick(4);
    for (unsigned k = 0; k < count; ++k) {
      attrs += Pick(3) == 0 ? "\n" : " ";
      switch (Pick(5)) {
        case 0:
        case 1:
          attrs += (Pick(2) ? "href" : "HREF") + Value(Href());
          break;
        case 2:
          attrs += (Pick(2) ? "rel" : "REL") + Value(One(kRels));
          break;
        case 3:
          attrs += "title" + Value("a>b " + Text());
          break;
        default:
          attrs += "data-x";
          break;
      }
    }
    return attrs;
  }

  std::string Link() {
    std::string link = "<a" + Attributes() + (Pick(6) == 0 ? "/>" : ">");
    return link;
  }

  // linksAllowed: false inside an element inside a link, where a new link would make the parser
  // move elements around (its adoption agency), which a tokenizer does not follow.
  void Part(std::string& page, unsigned depth, bool linksAllowed = true, bool insideLink = false) {
    static constexpr std::array<std::string_view, 8> kContainers = {
        "div", "span", "b", "em", "section", "article", "strong", "i"};
    static constexpr std::array<std::string_view, 7> kRawText = {
        "script", "style", "xmp", "iframe", "noembed", "noframes", "title"};
    switch (Pick(depth > 6 ? 8 : 14)) {
      case 0:
      case 1:
        page += Text();
        break;
      case 2:
        page += "<img" + std::string(Pick(2) ? " alt" : " src=x alt") + Value(Text()) + ">";
        break;
      case 3:
        page += "<link rel=preconnect href=\"" + Href() + "\">";
        break;
      case 4: {
        // Each comment ends within its part: one that ran on to a later part's "-->" would take
        // end tags with it and leave elements misnested.
        static constexpr std::array<std::string_view, 8> kComments = {
            "<!--", "<!-->", "<!--->", "<?pi ", "<!DOCTYPE ", "</ x", "<!--[if IE]>", "<!---"};
        std::string_view opener = One(kComments);
        // "<!-->" and "<!--->" end at once: the link after them is real.
        const bool endsAtOnce = opener == "<!-->" || opener == "<!--->";
        if (endsAtOnce && !linksAllowed) opener = "<!--";
        page += opener;
        page += Link() + Text();
        page += opener.starts_with("<!--") ? (Pick(2) ? "-->" : "--!>") : ">";
        if (endsAtOnce && linksAllowed) page += "</a>";
        break;
      }
      case 5: {
        const std::string_view name = One(kRawText);
        page += "<" + std::string(name) + ">";
        if (name == "script" && Pick(2) == 0) page += "<!-- <script> </script> -->";
        page += Link() + Text() + "</a>";
        page += Pick(2) ? "</" + std::string(name) + ">" : "</" + std::string(name) + " >";
        break;
      }
      case 6:
        page += "<template>" + Link() + Text() + "</a></template>";
        break;
      case 7:
        page += "<map><area" + Attributes() + " alt" + Value(Text()) + "></map>";
        break;
      default: {
        const bool link = linksAllowed && Pick(2) == 0;
        const std::string name(link ? "a" : One(kContainers));
        page += link ? Link() : "<" + name + ">";
        const unsigned inner = Pick(4);
        for (unsigned k = 0; k < inner; ++k)
          Part(page, depth + 1, link || (linksAllowed && !insideLink), link || insideLink);
        page += "</" + name + ">";
        break;
      }
    }
  }

  std::function<unsigned(unsigned)> pick_;
};

}  // namespace corvenna::test
