#pragma once

#include <cstddef>
#include <string_view>

namespace corvenna {

// What a run of text is, which says how its character references and NUL bytes read.
enum class TextKind {
  Data,     // ordinary text: references decoded, NUL bytes dropped
  RcData,   // textarea and title: references decoded, no markup
  RawText,  // script, style and the other raw text elements: as written
};

// Receives the tokens of a page in order. Names and values are views into the page as written:
// names in any case, values with their character references still in them. Comments and
// processing instructions are consumed without a token.
class HtmlTokenSink {
 public:
  virtual ~HtmlTokenSink() = default;
  // A run of text; one text may come in several runs.
  virtual void OnText(std::string_view text, TextKind kind) = 0;
  // A start tag begins: its attributes follow in order, duplicates included, when the sink returns
  // true; then either OnStartTagEnd or, when the page ends inside the tag, OnStartTagAbandoned.
  virtual bool OnStartTag(std::string_view name) = 0;
  virtual void OnAttribute(std::string_view name, std::string_view rawValue) = 0;
  virtual void OnStartTagEnd(bool selfClosing) = 0;
  virtual void OnStartTagAbandoned() {}
  virtual void OnEndTag(std::string_view name) = 0;
  // A doctype: what stands between "<!DOCTYPE" and its '>', as written.
  virtual void OnDoctype(std::string_view /*rest*/) {}

  // Set by the sink to end the pass after the current token.
  bool stop = false;
  // Set by the sink while it has no use for text: OnText is not called.
  bool ignoresText = false;
};

// One forward pass over the page with the HTML standard's tokenization: tags and their attributes
// (double-quoted, single-quoted, unquoted, blanks around '='), comments (also "<!-->" and the bogus
// ones: "<!DOCTYPE ...>", "<?...>", "</ x>"), and the elements whose content is not markup: script
// (with its escaped "<!--" sections), style, xmp, iframe, noembed, noframes, textarea, title and
// plaintext. The tree is not built, so memory does not grow with the page's nesting. A line break
// counts as the standard's after its CR LF normalisation, but the text keeps its CR bytes.
void TokenizeHtml(std::string_view page, HtmlTokenSink& sink);

// A-Z lower-cased, every other byte as it is: how HTML folds names.
inline char LowerLetter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

// HTML's blanks; CR is a line break too, as the standard turns it into LF before tokenizing.
inline bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}

// One attribute of the current tag that a sink reads; the first of duplicates wins, as in a
// browser.
struct WantedAttribute {
  bool seen = false;
  std::string_view raw;
  void Take(std::string_view value) {
    if (!seen) {
      seen = true;
      raw = value;
    }
  }
};

// ASCII case-insensitive equality, the way tag and attribute names compare.
inline bool NameIs(std::string_view name, std::string_view lowerCase) {
  if (name.size() != lowerCase.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (LowerLetter(name[k]) != lowerCase[k]) return false;
  return true;
}

}  // namespace corvenna
