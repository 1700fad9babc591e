#include <QCollator>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ResultsModel.h"

namespace corvenna {
namespace {

// Ranks straight from the collator's own comparison: the order the ranker's sort keys must
// reproduce.
std::vector<int> ReferenceRanks(const QLocale& locale, const std::vector<std::string>& texts) {
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<int> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  auto compare = [&](int a, int b) {
    return collator.compare(FromBytes(texts[static_cast<std::size_t>(a)]),
                            FromBytes(texts[static_cast<std::size_t>(b)]));
  };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
  std::vector<int> ranks(texts.size());
  int rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && compare(order[i - 1], order[i]) != 0) ++rank;
    ranks[static_cast<std::size_t>(order[i])] = rank;
  }
  return ranks;
}

}  // namespace

class CollationRankerTest : public QObject {
  Q_OBJECT

 private slots:
  void matchesTheCollator_data();
  void matchesTheCollator();
  void thePageRankColumnSortsAsNumbers();
};

// The window's sort, through the model and its collation ranker: PageRank as numbers whichever
// column leads, the URLs by the collator.
void CollationRankerTest::thePageRankColumnSortsAsNumbers() {
  ResultsModel model;
  model.SetCollationLocale(QLocale(QStringLiteral("en_US")));
  const std::vector<std::pair<std::string, std::string>> rows = {{"http://b.test/", "10"},
                                                                 {"http://a.test/", "9"},
                                                                 {"http://B.test/", ""},
                                                                 {"http://a.test/", "10"},
                                                                 {"http://c.test/", "2"}};
  model.SetRowCount(static_cast<int>(rows.size()) + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    model.SetCell(1, row, rows[i].first);
    model.SetCell(2, row, rows[i].second);
  }
  const auto column = [&model](int col) {
    QStringList cells;
    for (int r = 1; r < model.TableRowCount(); ++r)
      cells << QString::fromStdString(model.GetCell(col, r));
    return cells;
  };
  model.SortTable(2, SortDirection::Ascending);
  QCOMPARE(column(2), (QStringList{"", "2", "9", "10", "10"}));
  model.SortTable(2, SortDirection::Descending);
  QCOMPARE(column(2), (QStringList{"10", "10", "9", "2", ""}));
  // Equal URLs (b and B under the collator) are ordered by their PageRank.
  model.SortTable(1, SortDirection::Ascending);
  QCOMPARE(column(2), (QStringList{"9", "10", "", "10", "2"}));
}

void CollationRankerTest::matchesTheCollator_data() {
  QTest::addColumn<QLocale>("locale");
  // English orders ASCII letter by letter; the others contract letters ("ch", "aa", "cs", "dž"),
  // sort accented letters apart (Swedish and Icelandic "å", "á", Vietnamese "ă"), compare accents
  // from the end (Canadian French) or tell dotted from dotless i, where ASCII shortcuts go wrong.
  for (const char* name : {"en_US", "de_DE", "cs_CZ", "da_DK", "sv_SE", "hu_HU", "tr_TR", "fr_FR",
                           "fr_CA", "lt_LT", "is_IS", "vi_VN", "pl_PL", "es_ES", "hr_HR"})
    QTest::newRow(name) << QLocale(QString::fromLatin1(name));
}

void CollationRankerTest::matchesTheCollator() {
  QFETCH(QLocale, locale);
  // Pieces whose order differs between these locales, ASCII and not, with case twins, so texts
  // tie often and the ASCII texts must merge with the others correctly.
  const std::vector<std::string> ascii = {
      "a", "A", "aa", "b", "c", "ch", "CH", "cs", "d", "dz", "dzs", "h", "i",       "I",
      "o", "z", "Z",  "0", "9", "10", "-",  "_",  ".", "/",  "",    " ", "http://", "HTTP://"};
  // Accented letters, whole and as an ASCII letter with a combining mark after it (Swedish "a" and
  // a ring is "å", a letter after "z"); a letter that contracts with the one before it ("d" +
  // "ž"); a lone mark and one that weighs as a letter (U+0363, a small "a" above); control and
  // other ignorable characters; bytes that are not UTF-8.
  std::vector<std::string> other = {
      "é", "e\xcc\x81", "ö", "Ö",         "o\xcc\x88", "å",       "a\xcc\x8a", "A\xcc\x8a",
      "á", "a\xcc\x81", "ă", "a\xcc\x86", "æ",         "ı",       "İ",         "ü",
      "ß", "й",         "ž", "z\xcc\x8c", "\xcc\x81",  "\xcd\xa3"};
  for (const char* odd :
       {"\x01", "\t", "\x7f", "\xe2\x80\x8b", "\xff", "\xc3", "\x80", "\xf0\x9f\x98\x80"})
    other.emplace_back(odd);
  other.emplace_back(1, '\0');
  std::vector<std::string> pieces = ascii;
  pieces.insert(pieces.end(), other.begin(), other.end());
  // Long stems that share most of their bytes, as URLs do, so texts differ only late.
  const std::vector<std::string> stems = {"http://www.example-", "http://www.example-d",
                                          "HTTP://WWW.Example-", "http://www.exampl",
                                          "https://www.example-"};
  std::mt19937 random(99);
  auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[random() % from.size()];
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const std::size_t count = random() % 5;
    for (std::size_t p = 0; p < count; ++p) text += pick(pieces);
    texts.push_back(text);
  }
  // Mostly-ASCII texts as well, as URLs are.
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const std::size_t count = 1 + random() % 6;
    for (std::size_t p = 0; p < count; ++p) text += pick(random() % 8 == 0 ? other : ascii);
    texts.push_back(text);
  }
  for (int i = 0; i < 2000; ++i) {
    std::string text = pick(stems);
    const std::size_t count = random() % 4;
    for (std::size_t p = 0; p < count; ++p) text += pick(random() % 3 == 0 ? other : ascii);
    texts.push_back(text);
  }
  // Texts that start others, cut anywhere (inside a UTF-8 sequence too), and case twins.
  for (int i = 0; i < 1000; ++i) {
    const std::string text = texts[random() % texts.size()];
    texts.push_back(text.substr(0, random() % (text.size() + 1)));
    std::string twin = text;
    for (char& c : twin) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    texts.push_back(twin);
  }

  // Comparing accents from the end, ICU's compare is not transitive when a mark follows an
  // ignorable character after another mark: "Å" + U+0001 + U+0301 sorts above "Å" but below
  // U+0000 + "å", which equals "Å". No order matches that, so such texts are left out there.
  if (locale.language() == QLocale::French && locale.territory() == QLocale::Canada) {
    std::erase_if(texts, [](const std::string& text) {
      for (std::size_t b = 1; b < text.size(); ++b) {
        const auto here = static_cast<unsigned char>(text[b]);
        const auto before = static_cast<unsigned char>(text[b - 1]);
        if ((here == 0xCC || here == 0xCD) && (before < 0x20 || before == 0x7F || before == 0x8B))
          return true;
      }
      return false;
    });
  }

  ResultsModel model;
  model.SetCollationLocale(locale);
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  QCOMPARE(model.Ranker()(views), ReferenceRanks(locale, texts));
}

}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::CollationRankerTest)
#include "CollationRankerTest.moc"
