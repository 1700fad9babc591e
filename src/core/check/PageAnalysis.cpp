#include "core/check/PageAnalysis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/check/Indexability.h"
#include "core/check/KeptTexts.h"
#include "core/html/CharacterReferences.h"
#include "core/html/HtmlTokenizer.h"
#include "core/html/PageCharset.h"
#include "core/pagerank/RegistrableDomain.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

namespace {

// Calls onToken for each blank- or comma-separated word of text.
template <typename OnToken>
void ForEachWord(std::string_view text, bool commas, OnToken&& onToken) {
  std::size_t i = 0;
  auto separates = [commas](char c) { return IsHtmlSpace(c) || (commas && c == ','); };
  while (i < text.size()) {
    while (i < text.size() && separates(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !separates(text[i])) ++i;
    if (i > start) onToken(text.substr(start, i - start));
  }
}

bool RelMeansNotFollowed(std::string_view rel) {
  bool notFollowed = false;
  ForEachWord(rel, false, [&](std::string_view token) {
    notFollowed = notFollowed || NameIs(token, "nofollow") || NameIs(token, "ugc") ||
                  NameIs(token, "sponsored");
  });
  return notFollowed;
}

// Whether a rel value holds the word.
bool RelSays(std::string_view rel, std::string_view word) {
  bool says = false;
  ForEachWord(rel, false, [&](std::string_view token) { says = says || NameIs(token, word); });
  return says;
}

void AppendReplacingNul(std::string_view text, std::string& out) {
  while (true) {
    const std::size_t nul = text.find('\0');
    out.append(text.substr(0, nul));
    if (nul == std::string_view::npos) return;
    out += "\xEF\xBF\xBD";
    text.remove_prefix(nul + 1);
  }
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsHtmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsHtmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

// An attribute value as the tokenizer gives it: references decoded, a NUL byte as U+FFFD.
// Invalid UTF-8 in the page becomes U+FFFD in what the analysis keeps of it. A value kept (rel,
// alt) is read up to bound bytes, the most it is kept of; a reference never decodes longer than
// it is written.
std::string AttributeValue(std::string_view raw, std::size_t bound = std::string_view::npos) {
  raw = raw.substr(0, bound == std::string_view::npos ? raw.size() : bound + 16);
  std::string valid;
  if (!IsValidUtf8(raw)) {
    AppendValidUtf8(raw, valid);
    raw = valid;
  }
  std::string value = DecodeReferences(raw, ReferenceContext::Attribute);
  if (value.find('\0') == std::string::npos) return value;
  std::string replaced;
  AppendReplacingNul(value, replaced);
  return replaced;
}

// A kept attribute value, cut at its bound; cut says whether it was.
std::string KeptAttributeValue(std::string_view raw, std::size_t bound, bool* cut = nullptr) {
  std::string value = AttributeValue(raw, bound);
  const std::string_view kept = CutAtCharacter(value, bound);
  if (cut != nullptr) *cut = kept.size() < value.size() || raw.size() > bound + 16;
  value.resize(kept.size());
  return value;
}

// An href as the address parser reads it: leading and trailing blanks and controls dropped, tabs
// and line breaks inside removed.
std::string CleanHref(std::string_view raw) {
  std::string href = AttributeValue(raw);
  auto isControlOrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(href.begin(), href.end(), isControlOrSpace);
  const auto last = std::find_if_not(href.rbegin(), href.rend(), isControlOrSpace).base();
  std::string clean;
  clean.reserve(static_cast<std::size_t>(std::max<std::ptrdiff_t>(last - first, 0)));
  for (auto it = first; it < last; ++it)
    if (*it != '\t' && *it != '\n' && *it != '\r') clean += *it;
  return clean;
}

// The target as hrefs are compared with it: with http or https, the address after the scheme,
// which any of the three schemes may precede; otherwise the whole target.
class TargetMatcher {
 public:
  explicit TargetMatcher(std::string_view target) : target_(target) {
    if (StartsWithNoCase(target, "http://")) {
      rest_ = target.substr(7);
      schemed_ = true;
    } else if (StartsWithNoCase(target, "https://")) {
      rest_ = target.substr(8);
      schemed_ = true;
    }
  }

  bool Matches(std::string_view href) const {
    std::size_t reach = 0;
    return Matches(href, reach);
  }

  // reach: how many bytes of href the comparison looked at, the mismatching one included.
  bool Matches(std::string_view href, std::size_t& reach) const {
    if (!schemed_) return Prefix(href, 0, target_, reach);
    for (const std::string_view scheme : {"http://", "https://", "//"}) {
      if (Prefix(href, 0, scheme, reach) && Prefix(href, scheme.size(), rest_, reach)) return true;
    }
    return false;
  }

 private:
  // Whether href continues at `at` with prefix, case-insensitively.
  static bool Prefix(std::string_view href, std::size_t at, std::string_view prefix,
                     std::size_t& reach) {
    for (std::size_t k = 0; k < prefix.size(); ++k) {
      reach = std::max(reach, at + k + 1);
      if (at + k >= href.size() || LowerLetter(href[at + k]) != LowerLetter(prefix[k])) return false;
    }
    return true;
  }

  std::string_view target_;
  std::string_view rest_;
  bool schemed_ = false;
};

// The host of an http, https or "//" address, lower case, without its port or user; empty for
// any other.
std::string AddressHost(std::string_view address) {
  std::string_view rest;
  for (const std::string_view scheme : {"http://", "https://", "//"}) {
    if (StartsWithNoCase(address, scheme)) {
      rest = address.substr(scheme.size());
      break;
    }
  }
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) {
    rest = rest.substr(0, rest.find(']') + 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  while (rest.ends_with('.')) rest.remove_suffix(1);
  std::string host(rest);
  for (char& c : host) c = LowerLetter(c);
  return host;
}

// The exact, host and domain matches: an href is compared once its host is the target's (or, for
// the domain, under the target's registrable domain).
class SiteMatcher {
 public:
  SiteMatcher(std::string_view target, LinkMatch match) : match_(match) {
    host_ = AddressHost(target);
    if (match == LinkMatch::Domain) {
      domain_ = RegistrableDomain(NormalizeHostName(host_));
      // An address on an IP or a public suffix is its own domain.
      if (domain_.empty()) domain_ = host_;
    }
    if (match == LinkMatch::Exact) page_ = SchemelessAddress(target);
  }

  bool Matches(std::string_view href) const {
    const std::string host = AddressHost(href);
    if (host.empty()) return false;
    switch (match_) {
      case LinkMatch::Host:
        return host == host_;
      case LinkMatch::Domain:
        return host == domain_ || (host.size() > domain_.size() && host.ends_with(domain_) &&
                                   host[host.size() - domain_.size() - 1] == '.');
      case LinkMatch::Exact:
        return host == host_ && !page_.empty() && SchemelessAddress(href) == page_;
      case LinkMatch::Prefix:
        break;
    }
    return false;
  }

 private:
  // The address as pages are compared, its scheme left out: http, https and "//" reach one page.
  static std::string SchemelessAddress(std::string_view address) {
    const std::string full =
        address.starts_with("//") ? "http:" + std::string(address) : std::string(address);
    std::string comparable = ComparableAddress(full).value_or(std::string());
    const std::size_t rest = comparable.find("://");
    return rest == std::string::npos ? std::string() : comparable.substr(rest + 3);
  }

  LinkMatch match_;
  std::string host_;
  std::string domain_;
  std::string page_;
};

// Counts of the elements open, by a hash of their name: those opened inside the link, and those
// opened anywhere on the page, which tell an end tag that closes an element the link sits in from
// one that closes nothing. The counts take a fixed room whatever the nesting; names that share a
// slot err on an element being open.
class OpenElements {
 public:
  void Clear() { counts_.fill(0); }
  void Open(std::string_view name) {
    std::uint32_t& c = counts_[Slot(name)];
    if (c < UINT32_MAX) ++c;
  }
  // False when no element of the name is open.
  bool Close(std::string_view name) {
    std::uint32_t& c = counts_[Slot(name)];
    if (c == 0) return false;
    --c;
    return true;
  }
  bool IsOpen(std::string_view name) const { return counts_[Slot(name)] > 0; }

 private:
  static std::size_t Slot(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(LowerLetter(c))) * 16777619u;
    return h % kSlots;
  }
  static constexpr std::size_t kSlots = 61;
  std::array<std::uint32_t, kSlots> counts_{};
};

// The start tags the analysis reads. Block: the tags that close an open paragraph ("<p>a<div>"
// puts the div after the paragraph), and with it a link inside that paragraph. A table does so
// only outside quirks mode; TablePart: the rows, sections and columns of a table; Cell: a cell or
// caption, inside which the table no longer decides where content goes.
enum class Tag { Other, A, Area, Img, Meta, Link, Template, Block, Table, TablePart, Cell };

// Whether an element ends the link's text where the link is still open at its "</a>": the
// parser moves such an element (and what follows) out of the link.
bool MovesOutOfTheLink(Tag tag) {
  return tag == Tag::Block || tag == Tag::Table || tag == Tag::TablePart || tag == Tag::Cell;
}

// ASCII case-insensitive equality of two names as written.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerLetter(x) == LowerLetter(y); });
}

// Elements that never have content; an end tag of one closes nothing ("</br>" is a line break).
bool IsVoid(std::string_view name) {
  for (const std::string_view v : {"br", "img", "input", "wbr", "embed", "source", "track", "base",
                                   "col", "hr", "area", "link", "meta", "param", "keygen"})
    if (NameIs(name, v)) return true;
  return false;
}

// Whether a page that begins with this doctype (what follows "<!DOCTYPE") is read in quirks
// mode. The legacy identifiers that ask for it are many; these are the ones pages still carry:
// HTML 4.0 and 3.x, and HTML 4.01 Transitional or Frameset without a system identifier.
bool DoctypeMeansQuirks(std::string_view doctype) {
  std::string text = LowerAscii(Trimmed(doctype));
  if (!text.starts_with("html")) return true;
  text.erase(0, 4);
  const std::size_t publicAt = text.find("public");
  if (publicAt == std::string::npos) return false;
  // The public identifier, then the system identifier, each quoted.
  std::vector<std::string> quoted;
  for (std::size_t at = publicAt; quoted.size() < 2;) {
    const std::size_t open = text.find_first_of("\"'", at);
    if (open == std::string::npos) break;
    const std::size_t close = text.find(text[open], open + 1);
    quoted.push_back(text.substr(open + 1, close == std::string::npos ? close : close - open - 1));
    if (close == std::string::npos) break;
    at = close + 1;
  }
  if (quoted.empty()) return true;
  const std::string& id = quoted[0];
  if (id.starts_with("-//w3c//dtd xhtml") || id.starts_with("-//w3c//dtd html 4.01//"))
    return false;
  if (id.starts_with("-//w3c//dtd html 4.01 transitional//") ||
      id.starts_with("-//w3c//dtd html 4.01 frameset//"))
    return quoted.size() < 2;
  return true;
}

Tag TagOf(std::string_view name) {
  struct Known {
    std::string_view name;
    Tag tag;
  };
  static constexpr Known kByLength[11][10] = {
      {},
      {{"a", Tag::A}, {"p", Tag::Block}},
      {{"dd", Tag::Block}, {"dl", Tag::Block}, {"dt", Tag::Block}, {"hr", Tag::Block},
       {"li", Tag::Block}, {"ol", Tag::Block}, {"ul", Tag::Block}, {"td", Tag::Cell},
       {"th", Tag::Cell}, {"tr", Tag::TablePart}},
      {{"img", Tag::Img}, {"dir", Tag::Block}, {"div", Tag::Block}, {"nav", Tag::Block},
       {"pre", Tag::Block}, {"xmp", Tag::Block}, {"col", Tag::TablePart}},
      {{"area", Tag::Area}, {"meta", Tag::Meta}, {"link", Tag::Link}, {"form", Tag::Block},
       {"main", Tag::Block}, {"menu", Tag::Block}},
      // The parser renames <image> to <img>.
      {{"image", Tag::Img}, {"aside", Tag::Block}, {"table", Tag::Table},
       {"tbody", Tag::TablePart}, {"thead", Tag::TablePart}, {"tfoot", Tag::TablePart}},
      {{"center", Tag::Block}, {"dialog", Tag::Block}, {"figure", Tag::Block},
       {"footer", Tag::Block}, {"header", Tag::Block}, {"hgroup", Tag::Block},
       {"search", Tag::Block}},
      {{"address", Tag::Block}, {"article", Tag::Block}, {"details", Tag::Block},
       {"listing", Tag::Block}, {"section", Tag::Block}, {"summary", Tag::Block},
       {"caption", Tag::Cell}},
      {{"template", Tag::Template}, {"fieldset", Tag::Block}, {"colgroup", Tag::TablePart}},
      {{"plaintext", Tag::Block}},
      {{"blockquote", Tag::Block}, {"figcaption", Tag::Block}}};
  if (name.empty() || name.size() > 10) return Tag::Other;
  const char first = LowerLetter(name[0]);
  if (name.size() == 2 && first == 'h' && name[1] >= '1' && name[1] <= '6') return Tag::Block;
  for (const Known& known : kByLength[name.size()]) {
    if (known.name.empty()) break;
    if (known.name[0] == first && NameIs(name, known.name)) return known.tag;
  }
  return Tag::Other;
}

class LinkReader final : public HtmlTokenSink {
 public:
  LinkReader(std::string_view target, LinkMatch match) : matcher_(target) {
    ignoresText = true;
    if (match != LinkMatch::Prefix) site_.emplace(target, match);
  }

  // Called only inside the link, outside any template within it (see TextMatters).
  void OnText(std::string_view text, TextKind kind) override {
    if (!KeepAnchorText(text)) return;
    // Invalid UTF-8 in the page becomes U+FFFD in the anchor text.
    std::string valid;
    if (!IsValidUtf8(text)) {
      AppendValidUtf8(text, valid);
      text = valid;
    }
    if (kind == TextKind::RawText) {
      AppendReplacingNul(text, anchor_);
      return;
    }
    const std::size_t from = anchor_.size();
    AppendDecoded(text, ReferenceContext::Text, anchor_, true);
    // In ordinary text a NUL byte is dropped; in a textarea or title it stands for U+FFFD.
    if (anchor_.find('\0', from) != std::string::npos) {
      std::string rest = anchor_.substr(from);
      anchor_.resize(from);
      for (const char c : rest) {
        if (c != '\0')
          anchor_ += c;
        else if (kind == TextKind::RcData)
          anchor_ += "\xEF\xBF\xBD";
      }
    }
  }

  // Asks for the attributes of a tag only while they can still matter.
  bool OnStartTag(std::string_view name) override {
    name_ = name;
    tag_ = TagOf(name);
    seenTag_ = true;
    if (tag_ != Tag::A && tag_ != Tag::Area && tag_ != Tag::Img && tag_ != Tag::Meta &&
        tag_ != Tag::Link)
      return false;
    href_ = rel_ = alt_ = metaName_ = content_ = WantedAttribute{};
    switch (tag_) {
      case Tag::A:
      case Tag::Area:
        return true;
      case Tag::Img:
        return inLink_ && !altSeen_;
      case Tag::Meta:
        return !(pageNofollow_ && pageNoindex_) && templateDepth_ == 0;
      case Tag::Link:
        return !canonicalSeen_ && templateDepth_ == 0;
      default:
        return false;
    }
  }

  void OnAttribute(std::string_view name, std::string_view value) override {
    switch (tag_) {
      case Tag::A:
      case Tag::Area:
        if (NameIs(name, "href")) href_.Take(value);
        if (NameIs(name, "rel")) rel_.Take(value);
        if (NameIs(name, "alt")) alt_.Take(value);
        break;
      case Tag::Img:
        if (NameIs(name, "alt")) alt_.Take(value);
        break;
      case Tag::Meta:
        if (NameIs(name, "name")) metaName_.Take(value);
        if (NameIs(name, "content")) content_.Take(value);
        break;
      case Tag::Link:
        if (NameIs(name, "href")) href_.Take(value);
        if (NameIs(name, "rel")) rel_.Take(value);
        break;
      default:
        break;
    }
  }

  void OnStartTagEnd(bool /*selfClosing*/) override {
    if (tag_ == Tag::Template) {
      ++templateDepth_;
      TextMatters();
      return;
    }
    if (templateDepth_ == 0) FollowStructure();
    if (inLink_ && templateDepth_ == linkTemplateDepth_) {
      if (tag_ == Tag::A) {
        EndLinkAsTheParserDoes();  // a new link closes the open one
      } else if (tag_ == Tag::Img) {
        if (alt_.seen && !altSeen_) {
          altSeen_ = true;
          alt_text_ = KeptAttributeValue(alt_.raw, kKeptAnchorBytes, &altCut_);
        }
      } else if (ClosesAnElementAroundTheLink()) {
        EndLink();
      } else {
        opened_.Open(name_);
        if ((MovesOutOfTheLink(tag_) || NameIs(name_, "button")) && !IsVoid(name_) &&
            movable_.size() < kMovableBound)
          movable_.push_back({name_, anchor_.size(), anchorFull_, anchorMore_});
      }
    }
    openInPage_.Open(name_);
    if (templateDepth_ > 0) return;  // a template's content is not on the page
    if (tag_ == Tag::Meta && metaName_.seen && content_.seen) {
      const std::string name = AttributeValue(metaName_.raw);
      const std::string_view who = Trimmed(name);
      if (NameIs(who, "robots") || NameIs(who, "googlebot")) {
        const std::string rules = AttributeValue(content_.raw);
        pageNofollow_ = pageNofollow_ || RobotsRulesSayNofollow(rules);
        pageNoindex_ = pageNoindex_ || RobotsRulesSayNoindex(rules);
      }
    }
    if (tag_ == Tag::Link && !canonicalSeen_ && href_.seen && rel_.seen &&
        RelSays(AttributeValue(rel_.raw, kDetailBound), "canonical")) {
      canonicalSeen_ = true;
      canonical_ = KeptDetail(CleanHref(href_.raw.substr(0, 4 * kDetailBound)));
      return;
    }
    if ((tag_ != Tag::A && tag_ != Tag::Area) || !href_.seen) return;
    if (!HrefMatches(href_.raw)) return;
    // Links past the kept ones are only counted.
    if (++linkCount_ > kKeptLinks) return;
    PageLink& link = links_.emplace_back();
    link.href = KeptDetail(CleanHref(href_.raw.substr(0, 4 * kDetailBound)));
    if (rel_.seen) link.rel = KeptAttributeValue(rel_.raw, kDetailBound);
    if (tag_ == Tag::Area) {
      // An area has no content: its alt is the text it shows. It may sit inside an open link,
      // whose text goes on around it.
      bool cut = false;
      std::string alt;
      if (alt_.seen) alt = KeptAttributeValue(alt_.raw, kKeptAnchorBytes, &cut);
      CleanAnchor(alt);
      KeepAnchor(alt, cut, links_.size() - 1);
      return;
    }
    openLink_ = links_.size() - 1;
    inLink_ = true;
    linkInParagraph_ = paragraphOpen_;
    linkInTable_ = tableContext_;
    movable_.clear();
    linkTemplateDepth_ = templateDepth_;
    opened_.Clear();
    TextMatters();
  }

  void OnEndTag(std::string_view name) override {
    const Tag tag = TagOf(name);
    if (tag == Tag::Template) {
      if (templateDepth_ > 0) --templateDepth_;
      if (inLink_ && templateDepth_ < linkTemplateDepth_) EndLink();
      TextMatters();
      return;
    }
    if (templateDepth_ == 0) {
      // The end of a block closes a paragraph inside it.
      if (tag == Tag::Block) paragraphOpen_ = false;
      if (tag == Tag::Cell) tableContext_ = true;
      if (tag == Tag::Table) tableContext_ = false;
    }
    if (inLink_ && templateDepth_ == linkTemplateDepth_) {
      if (tag == Tag::A) {
        EndLinkAsTheParserDoes();
      } else if (opened_.Close(name)) {
        // The element was opened inside the link; it no longer moves the link's text out, nor
        // do the ones opened in it, which its end closes too ("<ul><li>y</ul>").
        for (std::size_t k = movable_.size(); k-- > 0;) {
          if (SameName(name, movable_[k].name)) {
            movable_.resize(k);
            break;
          }
        }
      } else if (EndTagClosesTheLink(name, tag)) {
        EndLink();
      }
    }
    openInPage_.Close(name);
  }

  // A doctype before any tag says how tables and paragraphs nest.
  void OnDoctype(std::string_view rest) override {
    if (!seenTag_) quirks_ = DoctypeMeansQuirks(rest);
  }

  LinkFinding Finish() {
    if (inLink_) EndLink();
    LinkFinding finding;
    finding.found = linkCount_ > 0;
    finding.linkCount = linkCount_;
    if (finding.found) {
      finding.anchorText = links_.front().anchorText;
      finding.anchorCut = firstAnchorCut_;
      finding.rel = links_.front().rel;
    }
    finding.robotsNofollow = pageNofollow_;
    finding.robotsNoindex = pageNoindex_;
    finding.canonicalHref = std::move(canonical_);
    finding.nofollow = finding.found && (pageNofollow_ || RelMeansNotFollowed(finding.rel));
    links_.shrink_to_fit();
    finding.links = std::move(links_);
    return finding;
  }

 private:
  // The open link's text is complete: its anchor text is the text gathered, or else the alt of its
  // first image.
  void EndLink() {
    inLink_ = false;
    ignoresText = true;
    CleanAnchor(anchor_);
    bool cut = anchorMore_;
    if (anchor_.empty() && altSeen_) {
      anchor_.swap(alt_text_);
      cut = altCut_;
      CleanAnchor(anchor_);
    }
    KeepAnchor(anchor_, cut, openLink_);
    anchor_.clear();
    alt_text_.clear();
    anchorHasText_ = anchorFull_ = anchorMore_ = altSeen_ = altCut_ = false;
  }

  // Cuts a cleaned anchor text at its bound and gives it to the kept link. A row may keep its links
  // for a long time, so the text takes only the room it needs.
  void KeepAnchor(const std::string& anchor, bool cut, std::size_t link) {
    const std::string_view kept = CutAtCharacter(anchor, kAnchorTextBound);
    if (link == 0) firstAnchorCut_ = cut || kept.size() < anchor.size();
    links_[link].anchorText = std::string(kept);
  }

  // Follows what the start tag does to an open paragraph and to a table's context.
  void FollowStructure() {
    if (tag_ == Tag::Block) {
      if (inLink_ && linkInParagraph_) EndLink();  // the paragraph closes, and the link in it
      paragraphOpen_ = NameIs(name_, "p");
    } else if (tag_ == Tag::Table) {
      // Outside quirks mode a table closes an open paragraph; in quirks mode the paragraph stays
      // open around it, but what the table holds is out of its reach.
      if (inLink_ && linkInParagraph_ && !quirks_) EndLink();
      paragraphOpen_ = false;
      if (inLink_) linkInParagraph_ = false;
      tableContext_ = true;
    } else if (tag_ == Tag::TablePart) {
      tableContext_ = true;
    } else if (tag_ == Tag::Cell) {
      tableContext_ = false;
    }
  }

  // Whether the start tag inside the link closes an element the link sits in, and the link with
  // it: a row, cell or section of the table a link stands directly in (the link was put before the
  // table); a list item in a list item, a definition in a definition, a button in a button.
  bool ClosesAnElementAroundTheLink() const {
    if (linkInTable_ && (tag_ == Tag::Table || tag_ == Tag::TablePart || tag_ == Tag::Cell))
      return true;
    if (tag_ == Tag::Block && NameIs(name_, "li"))
      return !opened_.IsOpen("li") && openInPage_.IsOpen("li");
    if (tag_ == Tag::Block && (NameIs(name_, "dd") || NameIs(name_, "dt")))
      return !opened_.IsOpen("dd") && !opened_.IsOpen("dt") &&
             (openInPage_.IsOpen("dd") || openInPage_.IsOpen("dt"));
    if (NameIs(name_, "button")) return !opened_.IsOpen("button") && openInPage_.IsOpen("button");
    return false;
  }

  // Whether an end tag for an element not opened inside the link closes the link: it does when it
  // closes an element the link sits in; an end tag of no open element is ignored, as browsers do.
  bool EndTagClosesTheLink(std::string_view name, Tag tag) const {
    if (linkInTable_ && (tag == Tag::Table || tag == Tag::TablePart || tag == Tag::Cell))
      return true;
    if (NameIs(name, "p")) return linkInParagraph_;
    // "</body>" and "</html>" only say the page's end is near: content after them still goes in.
    if (IsVoid(name) || NameIs(name, "body") || NameIs(name, "html")) return false;
    return openInPage_.IsOpen(name);
  }

  // The link ends at its "</a>" or at the next link's start: an element that can hold blocks and
  // is still open there is moved out of the link by the parser, with the text from its start.
  void EndLinkAsTheParserDoes() {
    if (!movable_.empty()) {
      const Movable& first = movable_.front();
      if (first.anchorBytes < anchor_.size()) anchor_.resize(first.anchorBytes);
      anchorFull_ = first.anchorFull;
      anchorMore_ = first.anchorMore;
      if (first.anchorBytes == 0) anchorHasText_ = false;
    }
    EndLink();
  }

  // Text matters only inside the link, outside any template within it.
  void TextMatters() { ignoresText = !inLink_ || templateDepth_ != linkTemplateDepth_; }

  // The anchor text is gathered up to twice its bound, blanks at its start not counted: enough to
  // trim it and cut it at its bound, and no more, however long the link's text. Cuts text to what
  // is still gathered; false when nothing is. Text past the bound that is not blank marks the
  // anchor as cut.
  bool KeepAnchorText(std::string_view& text) {
    if (anchorFull_) {
      if (!anchorMore_ && HasNonBlank(text)) anchorMore_ = true;
      return false;
    }
    // Blanks at the start are trimmed in the end: they take no room.
    if (!anchorHasText_) {
      while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
      if (text.empty()) return false;
      anchorHasText_ = true;
    }
    const std::size_t room = kKeptAnchorBytes - std::min(anchor_.size(), kKeptAnchorBytes);
    if (text.size() > room) {
      anchorFull_ = true;
      std::size_t cut = room;
      // A reference cut in two would read as text the page does not hold.
      const std::size_t amp = text.rfind('&', cut);
      if (amp != std::string_view::npos && cut - amp < 40) cut = amp;
      if (HasNonBlank(text.substr(cut))) anchorMore_ = true;
      text = text.substr(0, cut);
    }
    return !text.empty();
  }

  static bool HasNonBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 32; });
  }

  static constexpr std::size_t kKeptAnchorBytes = 2 * kAnchorTextBound;

  // Most hrefs hold no reference, blank or control where the comparison looks: those are compared
  // as written, and decoded only when one of those bytes comes before the comparison's end.
  bool HrefMatches(std::string_view raw) const {
    if (site_) return site_->Matches(CleanHref(raw));
    std::size_t reach = 0;
    const bool matches = matcher_.Matches(raw, reach);
    const std::string_view looked = raw.substr(0, reach);
    const bool plain = std::none_of(looked.begin(), looked.end(), [](char c) {
      return c == '&' || static_cast<unsigned char>(c) <= 0x20;
    });
    if (plain) return matches;
    return matcher_.Matches(CleanHref(raw));
  }

  // Lower-cases A-Z and trims bytes up to 32 at both ends, in place.
  static void CleanAnchor(std::string& text) {
    for (char& c : text) c = LowerLetter(c);
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    std::size_t start = 0;
    while (start < end && static_cast<unsigned char>(text[start]) <= 32) ++start;
    text.erase(end);
    text.erase(0, start);
  }

  TargetMatcher matcher_;
  std::optional<SiteMatcher> site_;
  std::string_view name_;
  Tag tag_ = Tag::Other;
  WantedAttribute href_, rel_, alt_, metaName_, content_;
  std::size_t templateDepth_ = 0;
  std::size_t linkTemplateDepth_ = 0;
  std::size_t linkCount_ = 0;
  std::vector<PageLink> links_;
  std::size_t openLink_ = 0;  // in links_, the link whose text is gathered
  bool firstAnchorCut_ = false;
  bool inLink_ = false;
  bool pageNofollow_ = false;
  bool pageNoindex_ = false;
  bool canonicalSeen_ = false;
  std::string canonical_;
  bool altSeen_ = false;
  bool paragraphOpen_ = false;
  bool linkInParagraph_ = false;
  bool quirks_ = true;        // no doctype, or one that asks for quirks mode
  bool seenTag_ = false;      // a doctype after a tag says nothing of the mode
  bool tableContext_ = false;  // in a table, outside its cells: a link there stands before it
  bool linkInTable_ = false;
  OpenElements openInPage_;
  // The elements opened inside the link that are moved out of it if still open at its end, each
  // with how far the anchor text had come; beyond the bound, later ones are not followed.
  struct Movable {
    std::string_view name;
    std::size_t anchorBytes;
    bool anchorFull;
    bool anchorMore;
  };
  static constexpr std::size_t kMovableBound = 64;
  std::vector<Movable> movable_;
  std::string anchor_;
  bool anchorHasText_ = false;  // more than blanks seen
  bool anchorFull_ = false;     // nothing more is gathered
  bool anchorMore_ = false;     // the link's text went on past what is gathered
  bool altCut_ = false;
  std::string alt_text_;
  OpenElements opened_;
};

}  // namespace

std::optional<LinkMatch> LinkMatchFromName(std::string_view name) {
  if (name == "prefix") return LinkMatch::Prefix;
  if (name == "exact") return LinkMatch::Exact;
  if (name == "host") return LinkMatch::Host;
  if (name == "domain") return LinkMatch::Domain;
  return std::nullopt;
}

std::string_view LinkMatchName(LinkMatch match) {
  switch (match) {
    case LinkMatch::Exact:
      return "exact";
    case LinkMatch::Host:
      return "host";
    case LinkMatch::Domain:
      return "domain";
    case LinkMatch::Prefix:
      break;
  }
  return "prefix";
}

LinkFinding AnalyzePage(std::string_view page, std::string_view targetUrl, LinkMatch match) {
  LinkReader reader(targetUrl, match);
  TokenizeHtml(page, reader);
  return reader.Finish();
}

bool RobotsRulesSayNofollow(std::string_view rules) {
  bool nofollow = false;
  ForEachWord(rules, true, [&](std::string_view rule) {
    nofollow = nofollow || NameIs(rule, "nofollow") || NameIs(rule, "none");
  });
  return nofollow;
}

bool RobotsRulesSayNoindex(std::string_view rules) {
  bool noindex = false;
  ForEachWord(rules, true, [&](std::string_view rule) {
    noindex = noindex || NameIs(rule, "noindex") || NameIs(rule, "none");
  });
  return noindex;
}

namespace {

// Whether the X-Robots-Tag rules meant for every robot or for googlebot satisfy says.
bool RobotsHeaderSays(std::string_view header, bool (*says)(std::string_view)) {
  // "nofollow", "googlebot: nofollow, noarchive", "otherbot: none": a "name:" names the robot the
  // rules after it are for, up to the next name.
  bool forUs = true;
  std::size_t i = 0;
  while (i <= header.size()) {
    std::size_t comma = header.find(',', i);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view item = header.substr(i, comma - i);
    const std::size_t colon = item.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view who = Trimmed(item.substr(0, colon));
      // "unavailable_after: <date>" is a rule with a value, not a robot's name.
      if (!NameIs(who, "unavailable_after")) {
        forUs = NameIs(who, "googlebot");
        item = item.substr(colon + 1);
      }
    }
    if (forUs && says(item)) return true;
    i = comma + 1;
  }
  return false;
}

}  // namespace

bool RobotsHeaderSaysNofollow(std::string_view header) {
  return RobotsHeaderSays(header, RobotsRulesSayNofollow);
}

bool RobotsHeaderSaysNoindex(std::string_view header) {
  return RobotsHeaderSays(header, RobotsRulesSayNoindex);
}

}  // namespace corvenna
