/*
 * Cuts a page into text runs, tags and doctypes in one forward pass and hands them to a sink as
 * views into the page, without copying. Run alternates between the text up to the next '<' and
 * TagOpen, which chooses a reader by the character after it; the reader returns the index where
 * the pass goes on. After a start tag, ContentOf decides whether the following bytes are markup
 * again or one text run up to the matching end tag. The sink steers the pass through its stop and
 * ignoresText flags and through what OnStartTag returns.
 */
#include "core/html/HtmlTokenizer.h"

#include <cstring>

namespace corvenna {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Setting bit 0x20 folds upper case onto lower, and the unsigned cast turns anything below 'a'
// into a large number, so one comparison checks both ends: '@' gives 255 and '[' gives 26, both
// refused.
inline bool IsAlpha(char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}

// The element whose content the tokenizer reads as text after its start tag.
enum class Content { Markup, Script, RawText, RcData, PlainText };

// Switching on the length first leaves at most two names to compare. A name not listed, such as
// "noscript", has its content read as markup.
Content ContentOf(std::string_view name) {
  switch (name.size()) {
    case 3:
      if (NameIs(name, "xmp")) return Content::RawText;
      break;
    case 5:
      if (NameIs(name, "style")) return Content::RawText;
      if (NameIs(name, "title")) return Content::RcData;
      break;
    case 6:
      if (NameIs(name, "script")) return Content::Script;
      if (NameIs(name, "iframe")) return Content::RawText;
      break;
    case 7:
      if (NameIs(name, "noembed")) return Content::RawText;
      break;
    case 8:
      if (NameIs(name, "noframes")) return Content::RawText;
      if (NameIs(name, "textarea")) return Content::RcData;
      break;
    case 9:
      if (NameIs(name, "plaintext")) return Content::PlainText;
      break;
    default:
      break;
  }
  return Content::Markup;
}

// The position is passed from method to method as an index rather than kept in a field. Each round
// of Run moves it forward or to n_, which is what ends the pass.
class Tokenizer {
 public:
  Tokenizer(std::string_view page, HtmlTokenSink& sink)
      : p_(page.data()), n_(page.size()), page_(page), sink_(sink) {}

  void Run() {
    std::size_t i = 0;
    while (i < n_ && !sink_.stop) {
      const std::size_t lt = Find('<', i);
      Text(i, lt, TextKind::Data);
      if (lt >= n_) break;
      i = TagOpen(lt);
    }
  }

 private:
  void Text(std::size_t from, std::size_t to, TextKind kind) {
    if (to > from && !sink_.ignoresText) sink_.OnText(page_.substr(from, to - from), kind);
  }

  std::size_t Find(char c, std::size_t from) const {
    // A start at n_ does occur, as when the page ends in "<!". Not found is n_ rather than npos,
    // so callers can use the result directly as the end of a range.
    if (from >= n_) return n_;
    const void* hit = std::memchr(p_ + from, c, n_ - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p_) : n_;
  }

  // A bogus comment runs to the first '>' from `from`.
  std::size_t BogusComment(std::size_t from) const {
    const std::size_t gt = Find('>', from);
    return gt >= n_ ? n_ : gt + 1;
  }

  // p_[lt] is '<'. Returns where the data state goes on.
  std::size_t TagOpen(std::size_t lt) {
    const std::size_t i = lt + 1;
    if (i >= n_) {
      Text(lt, n_, TextKind::Data);
      return n_;
    }
    const char c = p_[i];
    if (IsAlpha(c)) return StartTag(i);
    if (c == '/') return EndTagOpen(lt);
    if (c == '!') return MarkupDeclaration(i + 1);
    if (c == '?') return BogusComment(i);
    // Only the '<' itself is text here, and the next character is read afresh, as it may be
    // another '<'. "a < b" arrives as three runs: "a ", "<" and " b".
    Text(lt, i, TextKind::Data);
    return i;
  }

  std::size_t MarkupDeclaration(std::size_t i) {
    if (i + 1 < n_ && p_[i] == '-' && p_[i + 1] == '-') return Comment(i + 2);
    // A doctype, CDATA outside foreign content and anything else all end at the first '>'.
    const std::size_t end = BogusComment(i);
    constexpr std::string_view kDoctype = "doctype";
    // At least one byte must follow the word, so a page cut off right after "<!doctype" reports
    // nothing. For "<!doctype html>" the sink gets " html", with its leading blank.
    if (end - i > kDoctype.size() && NameIs(page_.substr(i, kDoctype.size()), kDoctype)) {
      const std::size_t rest = i + kDoctype.size();
      const std::size_t restEnd = end > rest && p_[end - 1] == '>' ? end - 1 : end;
      sink_.OnDoctype(page_.substr(rest, restEnd - rest));
    }
    return end;
  }

  // i is just past "<!--"; a comment ends at "-->" or "--!>", or "<!-->" and "<!--->" at once.
  std::size_t Comment(std::size_t i) const {
    if (i < n_ && p_[i] == '>') return i + 1;
    if (i + 1 < n_ && p_[i] == '-' && p_[i + 1] == '>') return i + 2;
    std::size_t s = i;
    while (true) {
      const std::size_t dash = Find('-', s);
      // Either no dash is left or it is the last byte, so the comment cannot close and takes the
      // rest of the page.
      if (dash + 1 >= n_) return n_;
      if (p_[dash + 1] != '-') {
        s = dash + 1;
        continue;
      }
      std::size_t r = dash + 2;
      while (r < n_ && p_[r] == '-') ++r;
      // The whole run of dashes was skipped, so "--->" closes a comment just as "-->" does.
      if (r >= n_) return n_;
      if (p_[r] == '>') return r + 1;
      if (p_[r] == '!') {
        if (r + 1 >= n_) return n_;
        if (p_[r + 1] == '>') return r + 2;
        s = r + 1;
      } else {
        s = r;
      }
    }
  }

  std::size_t EndTagOpen(std::size_t lt) {
    const std::size_t i = lt + 2;
    if (i >= n_) {
      Text(lt, n_, TextKind::Data);
      return n_;
    }
    if (p_[i] == '>') return i + 1;  // "</>" is nothing
    if (!IsAlpha(p_[i])) return BogusComment(i);
    const std::size_t nameEnd = TagNameEnd(i);
    // The attributes of an end tag are not reported, but they are still parsed, so that a '>'
    // inside a quoted value does not end the tag early.
    const std::size_t end = Attributes(nameEnd, false);
    if (end == npos) return n_;  // the page ended inside the tag: no token
    sink_.OnEndTag(page_.substr(i, nameEnd - i));
    return end;
  }

  std::size_t TagNameEnd(std::size_t i) const {
    while (i < n_ && !IsHtmlSpace(p_[i]) && p_[i] != '/' && p_[i] != '>') ++i;
    return i;
  }

  std::size_t StartTag(std::size_t i) {
    const std::size_t nameEnd = TagNameEnd(i);
    const std::string_view name = page_.substr(i, nameEnd - i);
    const bool report = sink_.OnStartTag(name);
    const std::size_t end = Attributes(nameEnd, report);
    // The page's end needs its own value here: n_ is also the proper result for a tag whose '>' is
    // the last byte.
    if (end == npos) {
      sink_.OnStartTagAbandoned();
      return n_;
    }
    sink_.OnStartTagEnd(selfClosing_);
    // The self-closing flag plays no part in this choice: "<script/>" still turns what follows
    // into script text.
    switch (ContentOf(name)) {
      case Content::Markup:
        return end;
      case Content::Script:
        return RawUntilEnd(end, ScriptEnd(end, name), TextKind::RawText);
      case Content::RawText:
        return RawUntilEnd(end, TextEnd(end, name), TextKind::RawText);
      case Content::RcData:
        return RawUntilEnd(end, TextEnd(end, name), TextKind::RcData);
      case Content::PlainText:
        return RawUntilEnd(end, n_, TextKind::RawText);
    }
    return end;
  }

  std::size_t RawUntilEnd(std::size_t from, std::size_t to, TextKind kind) {
    Text(from, to, kind);
    return to;  // the end tag, when there is one, is read as any other
  }

  // Whether "</name" followed by a blank, '/' or '>' starts at lt.
  bool IsEndTagOf(std::size_t lt, std::string_view name) const {
    const std::size_t after = lt + 2 + name.size();
    // The highest index read below is `after`, so this one bound covers them all. With lt at 10
    // and "title", it is 17; a page ending right after "</title" does not close the element.
    if (after >= n_ || p_[lt + 1] != '/') return false;
    // Both sides are folded because name is the start tag's as written: "<TITLE>" is closed by
    // "</title>".
    for (std::size_t k = 0; k < name.size(); ++k)
      if (LowerLetter(p_[lt + 2 + k]) != LowerLetter(name[k])) return false;
    const char c = p_[after];
    return IsHtmlSpace(c) || c == '/' || c == '>';
  }

  // The '<' of the end tag that closes a raw text or RCDATA element, or the page's end.
  std::size_t TextEnd(std::size_t i, std::string_view name) const {
    while (true) {
      const std::size_t lt = Find('<', i);
      if (lt >= n_ || IsEndTagOf(lt, name)) return lt;
      i = lt + 1;
    }
  }

  // Whether the letters at [from, to) spell "script".
  bool SpellsScript(std::size_t from, std::size_t to) const {
    return to - from == 6 && NameIs(page_.substr(from, 6), "script");
  }

  // The '<' of the "</script" that ends a script, through its escaped ("<!--") and double-escaped
  // ("<!-- <script>") sections, or the page's end.
  std::size_t ScriptEnd(std::size_t i, std::string_view name) const {
    // The order matters: a '-' moves to the next enumerator by adding one, so each dash state must
    // directly follow the one it grows from.
    enum State { Data, Escaped, EscapedDash, EscapedDashDash, Double, DoubleDash, DoubleDashDash };
    State state = Data;
    while (i < n_) {
      if (state == Data) {
        const std::size_t lt = Find('<', i);
        if (lt >= n_) return n_;
        if (IsEndTagOf(lt, name)) return lt;
        if (lt + 3 < n_ && p_[lt + 1] == '!' && p_[lt + 2] == '-' && p_[lt + 3] == '-') {
          // The dashes of "<!--" already count towards a closing "-->", so "<!-->" goes straight
          // back to Data.
          state = EscapedDashDash;
          i = lt + 4;
        } else {
          i = lt + 1;
        }
        continue;
      }
      const char c = p_[i];
      const bool inDouble = state == Double || state == DoubleDash || state == DoubleDashDash;
      if (c == '-') {
        // Escaped -> EscapedDash -> EscapedDashDash, which stays; the same when double-escaped.
        if (state != EscapedDashDash && state != DoubleDashDash) state = State(state + 1);
        ++i;
        continue;
      }
      if (c == '>' && (state == EscapedDashDash || state == DoubleDashDash)) {
        state = Data;
        ++i;
        continue;
      }
      if (c != '<') {
        state = inDouble ? Double : Escaped;
        ++i;
        continue;
      }
      // A '<' in an escaped section.
      if (!inDouble) {
        // A single "<!--" does not protect the end tag; only after a nested "<script" does
        // "</script>" stop ending the element.
        if (IsEndTagOf(i, name)) return i;
        state = Escaped;
        if (i + 1 < n_ && IsAlpha(p_[i + 1])) {
          std::size_t j = i + 1;
          while (j < n_ && IsAlpha(p_[j])) ++j;
          if (j < n_ && (IsHtmlSpace(p_[j]) || p_[j] == '/' || p_[j] == '>')) {
            if (SpellsScript(i + 1, j)) state = Double;
            i = j + 1;
          } else {
            // The character that stopped the letters may be a '-' or '<' with a rule of its own,
            // so it is left for the next round.
            i = j;
          }
          continue;
        }
        ++i;
        continue;
      }
      // In "<!-- <script> a </script> b --> </script>" the first end tag only leads back to
      // Escaped, and the last one ends the script.
      state = Double;
      if (i + 2 < n_ && p_[i + 1] == '/' && IsAlpha(p_[i + 2])) {
        std::size_t j = i + 2;
        while (j < n_ && IsAlpha(p_[j])) ++j;
        if (j < n_ && (IsHtmlSpace(p_[j]) || p_[j] == '/' || p_[j] == '>')) {
          if (SpellsScript(i + 2, j)) state = Escaped;
          i = j + 1;
        } else {
          i = j;
        }
        continue;
      }
      ++i;
    }
    return n_;
  }

  // Reads attributes from i (just past the tag name) to the tag's '>'; returns the index past it,
  // or npos when the page ends first. Sets selfClosing_.
  std::size_t Attributes(std::size_t i, bool report) {
    selfClosing_ = false;
    while (true) {
      while (i < n_ && IsHtmlSpace(p_[i])) ++i;
      if (i >= n_) return npos;
      if (p_[i] == '>') return i + 1;
      if (p_[i] == '/') {
        ++i;
        if (i >= n_) return npos;
        if (p_[i] == '>') {
          selfClosing_ = true;
          return i + 1;
        }
        // A '/' without '>' right after it merely separates: "<a/href=x>" has the attribute href,
        // and "<br/ >" is not self-closing.
        continue;
      }
      // The first character, even '=', belongs to the name.
      const std::size_t nameStart = i++;
      while (i < n_ && !IsHtmlSpace(p_[i]) && p_[i] != '/' && p_[i] != '>' && p_[i] != '=') ++i;
      const std::string_view name = page_.substr(nameStart, i - nameStart);
      while (i < n_ && IsHtmlSpace(p_[i])) ++i;
      std::string_view value;
      if (i < n_ && p_[i] == '=') {
        ++i;
        while (i < n_ && IsHtmlSpace(p_[i])) ++i;
        if (i >= n_) return npos;
        const char q = p_[i];
        if (q == '"' || q == '\'') {
          const std::size_t close = Find(q, i + 1);
          // An unclosed quote abandons the whole tag, and the rest of the page with it.
          if (close >= n_) return npos;
          value = page_.substr(i + 1, close - i - 1);
          i = close + 1;
        } else if (q != '>') {
          // A '/' belongs to an unquoted value, so "<a href=/x/>" gives "/x/" and is not
          // self-closing.
          const std::size_t valueStart = i;
          while (i < n_ && !IsHtmlSpace(p_[i]) && p_[i] != '>') ++i;
          value = page_.substr(valueStart, i - valueStart);
        }
      }
      // Attributes go out as they are read, so a sink may have received some before it learns that
      // the tag was abandoned.
      if (report) sink_.OnAttribute(name, value);
    }
  }

  const char* p_;
  std::size_t n_;
  std::string_view page_;
  HtmlTokenSink& sink_;
  // Reset by each Attributes call, end tags included, so it holds only for the tag read last.
  bool selfClosing_ = false;
};

}  // namespace

void TokenizeHtml(std::string_view page, HtmlTokenSink& sink) {
  Tokenizer(page, sink).Run();
}

}  // namespace corvenna
