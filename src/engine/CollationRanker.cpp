#include "engine/CollationRanker.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <string>
#include <utility>

#include "engine/ByteText.h"

namespace corvenna {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;

}  // namespace

// The table is valid when the collator orders every printable ASCII text exactly as the sequence
// of its bytes' weights: no byte is ignorable and no two bytes contract. That is checked on every
// text of one and two bytes; a locale that fails the check (Czech "ch", Danish "aa", ...) gets an
// empty table and the full collation.
std::vector<unsigned char> PrintableAsciiWeights(const QCollator& collator) {
  // In the C locale Qt's sort keys are case-sensitive while compare is not; that locale keeps the
  // sort keys alone, as before.
  if (collator.locale().language() == QLocale::C) return {};
  std::vector<QString> singles;
  for (int c = kFirstPrintable; c <= kLastPrintable; ++c) singles.emplace_back(QChar(c));
  std::vector<int> bytes(singles.size());
  std::iota(bytes.begin(), bytes.end(), 0);
  std::stable_sort(bytes.begin(), bytes.end(), [&](int a, int b) {
    return collator.compare(singles[static_cast<std::size_t>(a)],
                            singles[static_cast<std::size_t>(b)]) < 0;
  });
  if (collator.compare(singles[static_cast<std::size_t>(bytes[0])], QString()) <= 0) return {};
  std::vector<unsigned char> weights(256, 0);
  unsigned char weight = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 0 || collator.compare(singles[static_cast<std::size_t>(bytes[i - 1])],
                                   singles[static_cast<std::size_t>(bytes[i])]) != 0)
      ++weight;
    weights[static_cast<std::size_t>(bytes[i]) + kFirstPrintable] = weight;
  }

  // Every text of one or two bytes, in weight order; neighbours must compare as their weights do.
  struct Probe {
    std::string weighted;
    QString text;
  };
  std::vector<Probe> probes;
  for (int a = kFirstPrintable; a <= kLastPrintable; ++a) {
    const auto wa = static_cast<char>(weights[static_cast<std::size_t>(a)]);
    probes.push_back({std::string(1, wa), QString(QChar(a))});
    for (int b = kFirstPrintable; b <= kLastPrintable; ++b) {
      const auto wb = static_cast<char>(weights[static_cast<std::size_t>(b)]);
      probes.push_back({std::string{wa, wb}, QString(QChar(a)) + QChar(b)});
    }
  }
  std::sort(probes.begin(), probes.end(),
            [](const Probe& x, const Probe& y) { return x.weighted < y.weighted; });
  for (std::size_t i = 1; i < probes.size(); ++i) {
    const int expected = probes[i - 1].weighted == probes[i].weighted ? 0 : -1;
    const int actual = collator.compare(probes[i - 1].text, probes[i].text);
    if ((actual > 0) - (actual < 0) != expected) return {};
  }
  return weights;
}

namespace {

// QCollator::compare puts an empty text before every other one, even one of ignorable characters
// alone, which its sort keys leave equal to it.
int CompareEmptiness(std::string_view a, std::string_view b) {
  return static_cast<int>(b.empty()) - static_cast<int>(a.empty());
}

// Ranks by the collator's own sort keys: the route of every text when no weight table holds.
std::vector<int> RanksBySortKeys(const QCollator& collator,
                                 const std::vector<std::string_view>& texts) {
  std::vector<QCollatorSortKey> keys;
  keys.reserve(texts.size());
  for (const std::string_view text : texts) keys.push_back(collator.sortKey(FromBytes(text)));
  auto compare = [&](int a, int b) {
    const auto ia = static_cast<std::size_t>(a);
    const auto ib = static_cast<std::size_t>(b);
    if (texts[ia].empty() || texts[ib].empty()) return CompareEmptiness(texts[ia], texts[ib]);
    return keys[ia].compare(keys[ib]);
  };
  std::vector<int> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
  std::vector<int> ranks(texts.size());
  int rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && compare(order[i - 1], order[i]) != 0) ++rank;
    ranks[static_cast<std::size_t>(order[i])] = rank;
  }
  return ranks;
}

bool IsPrintableAscii(char32_t c) {
  return c >= kFirstPrintable && c <= kLastPrintable;
}

// The printable ASCII letter a character is most likely ranked as ("é" as "e"), or 0.
char AsciiBase(char32_t c) {
  for (int depth = 0; depth < 4 && !IsPrintableAscii(c); ++depth) {
    if (QChar::decompositionTag(c) != QChar::Canonical) return 0;
    const QString parts = QChar::decomposition(c);
    if (parts.isEmpty() || parts[0].isSurrogate()) return 0;
    c = parts[0].unicode();
  }
  return IsPrintableAscii(c) ? static_cast<char>(c) : 0;
}

// Ranks texts by the weights of their printable ASCII and asks the collator only where those
// cannot tell. Every text has a weighted prefix W with this property, in the collation:
//   Lo(W) <= text < Hi(W)
// where Lo(W) is an ASCII text of those weights and Hi(W) the least ASCII text above every text
// that starts with them (the last weight short of the top one raised by one, the rest cut off).
// The weight check makes ASCII texts order as their weight strings, with a differing weight being
// a primary difference, so two texts whose prefixes differ at a place inside both order as those
// weights do, whatever follows. A text of printable ASCII alone is complete: its prefix is all of
// it. Any other text's prefix first stops before its first other byte and leaves out the ASCII
// byte just before it, which a combining mark or a contraction ("d" + "ž") may change. Where that
// is too short, the prefix is lengthened with a guess at the letters that follow ("é" as "e") as
// far as the collator confirms Lo and Hi. Only texts whose longest confirmed prefixes cannot tell
// them apart need the collator's sort keys.
class PrefixRanker final {
 public:
  PrefixRanker(const QCollator& collator, const std::vector<unsigned char>& weights,
               const std::vector<std::string_view>& texts)
      : collator_(collator),
        weights_(weights),
        texts_(texts),
        spans_(texts.size()),
        complete_(texts.size()),
        extensionOf_(texts.size(), -1),
        sortKeyOf_(texts.size(), -1) {
    for (int c = kFirstPrintable; c <= kLastPrintable; ++c) {
      const unsigned char weight = weights_[static_cast<std::size_t>(c)];
      byteOfWeight_[weight] = static_cast<char>(c);
      topWeight_ = std::max(topWeight_, weight);
    }
    std::size_t total = 0;
    for (const std::string_view text : texts) total += text.size();
    // Each text's weights at its own offset, with room for one weight a byte; lengthened prefixes
    // are written again at the end, and reserving leaves those pages untouched until then.
    buffer_.reserve(2 * total);
    buffer_.resize(total);
    // Local copies: the compiler cannot tell that the bytes written leave the table in place.
    const unsigned char* const table = weights_.data();
    char* const out = buffer_.data();
    std::size_t offset = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i + kAhead < texts.size()) Prefetch(texts[i + kAhead]);
      const std::string_view text = texts[i];
      const char* const in = text.data();
      std::size_t length = 0;
      for (; length < text.size(); ++length) {
        const unsigned char weight = table[static_cast<unsigned char>(in[length])];
        if (weight == 0) break;
        out[offset + length] = static_cast<char>(weight);
      }
      complete_[i] = length == text.size();
      if (!complete_[i] && length > 0) --length;
      spans_[i] = {offset, length};
      offset += text.size();
    }
  }

  std::vector<int> Ranks() {
    // Prefixes that end inside the heads are lengthened first, so that the heads hold them.
    std::size_t shared = SharedPrefix();
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (i + kAhead < texts_.size()) Prefetch(texts_[i + kAhead]);
      if (!complete_[i] && spans_[i].length < shared + kHeadBytes)
        Lengthen(static_cast<int>(i), shared + kHeadBytes);
    }
    shared = SharedPrefix();

    std::vector<Key> keys(texts_.size());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      const std::string_view rest = Prefix(static_cast<int>(i)).substr(shared);
      Key& key = keys[i];
      for (std::size_t w = 0; w < kHeadWords; ++w)
        key.head[w] = BigEndianWord(rest.substr(std::min(rest.size(), 8 * w)));
      key.index = static_cast<int>(i);
      key.headLength = static_cast<std::uint32_t>(std::min(rest.size(), kHeadBytes));
    }
    // A prefix lengthened during the sort still starts with the head its key holds.
    auto compare = [&](const Key& a, const Key& b) {
      for (std::size_t w = 0; w < kHeadWords; ++w) {
        if (a.head[w] != b.head[w])
          return CompareHeads(a.head[w], b.head[w], shared + 8 * w, a.index, b.index);
      }
      return ComparePrefixes(a.index, b.index, shared + std::min(a.headLength, b.headLength));
    };
    // A merge sort: fewer comparisons than std::sort, and no reading out of bounds even if a
    // locale's collation defeats the weight check.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const Key& a, const Key& b) { return compare(a, b) < 0; });
    std::vector<int> ranks(texts_.size());
    int rank = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k > 0 && compare(keys[k - 1], keys[k]) != 0) ++rank;
      ranks[static_cast<std::size_t>(keys[k].index)] = rank;
    }
    return ranks;
  }

 private:
  // The first bytes of each prefix past the part all share, held in the sort array so that most
  // comparisons read no prefix.
  static constexpr std::size_t kHeadWords = 3;
  static constexpr std::size_t kHeadBytes = 8 * kHeadWords;
  // How far past the other text's prefix a prefix is lengthened at least: a collator comparison
  // costs about as much for a few letters as for one, and a longer prefix settles more.
  static constexpr std::size_t kGrowth = 16;
  // How many texts ahead of a pass over them to prefetch.
  static constexpr std::size_t kAhead = 8;

  struct Key {
    std::array<std::uint64_t, kHeadWords> head{};
    int index = 0;
    std::uint32_t headLength = 0;  // bytes of the prefix in the head
  };
  // Where a text's prefix weights are in buffer_.
  struct Span {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  // A text whose prefix may grow: the text for the collator and how many weights were guessed
  // (written at the prefix's offset).
  struct Extension {
    QString text;
    std::size_t guessLength = 0;
    bool exhausted = false;
  };

  // The texts lie apart in memory; asking for one a few ahead of a pass over them hides most of
  // the wait for its first bytes.
  static void Prefetch(std::string_view text) { __builtin_prefetch(text.data()); }

  unsigned char Weight(char c) const { return weights_[static_cast<unsigned char>(c)]; }
  std::string_view Prefix(int i) const {
    const Span& span = spans_[static_cast<std::size_t>(i)];
    return std::string_view(buffer_).substr(span.offset, span.length);
  }
  bool Complete(int i) const { return complete_[static_cast<std::size_t>(i)]; }

  // The length all prefixes share; URLs share "http".
  std::size_t SharedPrefix() const {
    if (texts_.empty()) return 0;
    const std::string_view first = Prefix(0);
    std::size_t shared = first.size();
    for (std::size_t i = 1; i < texts_.size() && shared > 0; ++i)
      shared = FirstDifference(first, Prefix(static_cast<int>(i)), 0,
                               std::min(shared, spans_[i].length));
    return shared;
  }

  // Two different words of heads, the first starting at `at`: the first differing byte decides
  // unless a prefix ends there (weights are never 0, so a 0 byte is past the end).
  int CompareHeads(std::uint64_t a, std::uint64_t b, std::size_t at, int ia, int ib) {
    const int shift = std::countl_zero(a ^ b) & ~7;
    if (((a << shift) >> 56) != 0 && ((b << shift) >> 56) != 0) return a < b ? -1 : 1;
    return ComparePrefixes(ia, ib, at + static_cast<std::size_t>(shift / 8));
  }

  // The prefixes agree before `from`, and both are that long.
  int ComparePrefixes(int ia, int ib, std::size_t from) {
    for (;;) {
      const std::string_view a = Prefix(ia);
      const std::string_view b = Prefix(ib);
      const std::size_t n = std::min(a.size(), b.size());
      const std::size_t diff = FirstDifference(a, b, from, n);
      if (diff < n)
        return static_cast<unsigned char>(a[diff]) < static_cast<unsigned char>(b[diff]) ? -1 : 1;
      from = n;
      // One prefix starts the other. A complete text shorter than the other's prefix is below
      // the other's Lo.
      const bool ca = Complete(ia);
      const bool cb = Complete(ib);
      if (ca && cb) return (a.size() > b.size()) - (a.size() < b.size());
      if (a.size() < b.size()) {
        if (ca) return -1;
        if (Lengthen(ia, b.size() + kGrowth)) continue;
      } else if (b.size() < a.size()) {
        if (cb) return 1;
        if (Lengthen(ib, a.size() + kGrowth)) continue;
      } else {
        const bool grewA = !ca && Lengthen(ia, a.size() + kGrowth);
        const bool grewB = !cb && Lengthen(ib, b.size() + kGrowth);
        if (grewA || grewB) continue;
      }
      break;
    }
    const std::string_view a = texts_[static_cast<std::size_t>(ia)];
    const std::string_view b = texts_[static_cast<std::size_t>(ib)];
    if (a.empty() || b.empty()) return CompareEmptiness(a, b);
    return SortKey(ia).compare(SortKey(ib));
  }

  // Up to the first eight bytes of `bytes` as a number that orders as they do, 0 after the end.
  static std::uint64_t BigEndianWord(std::string_view bytes) {
    std::uint64_t word = 0;
    if (bytes.size() >= 8) {
      std::memcpy(&word, bytes.data(), 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      return word;
    }
    for (std::size_t b = 0; b < 8; ++b) {
      word <<= 8;
      if (b < bytes.size()) word |= static_cast<unsigned char>(bytes[b]);
    }
    return word;
  }

  // The first place in [from, n) where a and b differ, or n; eight bytes at a time.
  static std::size_t FirstDifference(std::string_view a, std::string_view b, std::size_t from,
                                     std::size_t n) {
    while (from + 8 <= n) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a.data() + from, 8);
      std::memcpy(&y, b.data() + from, 8);
      if (x != y) {
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                                   : std::countl_zero(x ^ y);
        return from + static_cast<std::size_t>(bit / 8);
      }
      from += 8;
    }
    while (from < n && a[from] == b[from]) ++from;
    return from;
  }

  // Lengthens text i's prefix to at least `want` weights, or as far as the collator confirms the
  // guess; false when it did not grow.
  bool Lengthen(int i, std::size_t want) {
    Extension& e = ExtensionOf(i);
    if (e.exhausted) return false;
    Span& span = spans_[static_cast<std::size_t>(i)];
    const std::size_t from = span.length;
    // At least doubling: a long text is confirmed in a few steps, not one per comparison.
    const std::size_t target = std::min(e.guessLength, std::max({want, from + kGrowth, 2 * from}));
    if (Confirms(e, span.offset, target)) {
      span.length = target;
    } else {
      // Lo and Hi hold for every length up to one where they hold, so the longest is found by
      // halving.
      std::size_t good = from;
      std::size_t bad = target;
      while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        (Confirms(e, span.offset, mid) ? good : bad) = mid;
      }
      span.length = good;
      e.exhausted = true;
    }
    if (span.length == e.guessLength) e.exhausted = true;
    return span.length > from;
  }

  // Whether Lo <= text < Hi holds for the first `length` weights at `offset`.
  bool Confirms(const Extension& e, std::size_t offset, std::size_t length) {
    scratch_.resize(length);
    for (std::size_t k = 0; k < length; ++k)
      scratch_[k] = static_cast<unsigned char>(
          byteOfWeight_[static_cast<unsigned char>(buffer_[offset + k])]);
    if (collator_.compare(QStringView(scratch_.data(), static_cast<qsizetype>(length)), e.text) > 0)
      return false;
    std::size_t last = length;
    while (last > 0 && static_cast<unsigned char>(buffer_[offset + last - 1]) == topWeight_) --last;
    if (last == 0) return true;  // no text ranks above every text these weights start
    const auto weight = static_cast<unsigned char>(buffer_[offset + last - 1]);
    scratch_[last - 1] = static_cast<unsigned char>(byteOfWeight_[weight + 1]);
    return collator_.compare(e.text, QStringView(scratch_.data(), static_cast<qsizetype>(last))) <
           0;
  }

  Extension& ExtensionOf(int i) {
    int& slot = extensionOf_[static_cast<std::size_t>(i)];
    if (slot >= 0) return extensions_[static_cast<std::size_t>(slot)];
    slot = static_cast<int>(extensions_.size());
    Extension& e = extensions_.emplace_back();
    e.text = FromBytes(texts_[static_cast<std::size_t>(i)]);
    // The guessed weights go to the end of the buffer, the prefix's own first. Marks are guessed
    // to weigh nothing at the primary level; the guess stops at a character no ASCII letter
    // stands for.
    Span& span = spans_[static_cast<std::size_t>(i)];
    span.offset = buffer_.size();
    for (const QChar c : std::as_const(e.text)) {
      const char16_t unit = c.unicode();
      char base = 0;
      if (unit < 0x80) {
        if (!IsPrintableAscii(unit)) break;
        base = static_cast<char>(unit);
      } else {
        if (c.isSurrogate()) break;
        if (c.isMark()) continue;
        base = Base(unit);
        if (base == 0) break;
      }
      buffer_ += static_cast<char>(Weight(base));
    }
    e.guessLength = buffer_.size() - span.offset;
    if (e.guessLength <= span.length) e.exhausted = true;
    return e;
  }

  // AsciiBase, remembered: the texts repeat few letters.
  char Base(char16_t c) {
    if (bases_.empty()) bases_.assign(0x10000, kUnknownBase);
    char& base = bases_[c];
    if (base == kUnknownBase) base = AsciiBase(c);
    return base;
  }

  const QCollatorSortKey& SortKey(int i) {
    int& slot = sortKeyOf_[static_cast<std::size_t>(i)];
    if (slot < 0) {
      slot = static_cast<int>(sortKeys_.size());
      const int extension = extensionOf_[static_cast<std::size_t>(i)];
      sortKeys_.push_back(
          collator_.sortKey(extension >= 0 ? extensions_[static_cast<std::size_t>(extension)].text
                                           : FromBytes(texts_[static_cast<std::size_t>(i)])));
    }
    return sortKeys_[static_cast<std::size_t>(slot)];
  }

  static constexpr char kUnknownBase = '\x7f';

  const QCollator& collator_;
  const std::vector<unsigned char>& weights_;
  const std::vector<std::string_view>& texts_;
  std::array<char, 256> byteOfWeight_{};
  unsigned char topWeight_ = 0;
  std::string buffer_;
  std::vector<Span> spans_;
  std::vector<bool> complete_;
  std::vector<int> extensionOf_;
  std::deque<Extension> extensions_;
  std::u16string scratch_;
  std::vector<char> bases_;
  std::vector<int> sortKeyOf_;
  // A deque keeps references to earlier keys valid while later ones are added.
  std::deque<QCollatorSortKey> sortKeys_;
};

}  // namespace

std::vector<int> CollationRanks(const QCollator& collator,
                                const std::vector<unsigned char>& weights,
                                const std::vector<std::string_view>& texts) {
  // The weights rank nearly every URL; the collator is asked only where they cannot tell.
  if (weights.empty()) return RanksBySortKeys(collator, texts);
  return PrefixRanker(collator, weights, texts).Ranks();
}

QCollator UrlCollator(const QLocale& locale) {
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

CollationRanker RankerOf(const QCollator& collator, std::vector<unsigned char> weights) {
  return [collator, weights = std::move(weights)](const std::vector<std::string_view>& texts) {
    return CollationRanks(collator, weights, texts);
  };
}

}  // namespace corvenna
