#include <QCollator>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/ResultsModel.h"

namespace corvenna {
namespace {

// Ranks straight from the collator's own comparison: the order the ranker must reproduce.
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
};

void CollationRankerTest::matchesTheCollator_data() {
  QTest::addColumn<QLocale>("locale");
  // English orders ASCII letter by letter; the others contract letters ("ch", "aa", "cs"), sort
  // accented letters apart or tell dotted from dotless i, where ASCII shortcuts go wrong.
  for (const char* name : {"en_US", "de_DE", "cs_CZ", "da_DK", "sv_SE", "hu_HU", "tr_TR"})
    QTest::newRow(name) << QLocale(QString::fromLatin1(name));
}

void CollationRankerTest::matchesTheCollator() {
  QFETCH(QLocale, locale);
  // Pieces whose order differs between these locales, ASCII and not, with case twins, so texts
  // tie often and the ASCII texts must merge with the others correctly.
  const std::vector<std::string> pieces = {
      "a", "A",       "aa",      "b", "c",         "ch", "CH", "cs", "d", "dz", "dzs", "h",
      "i", "I",       "o",       "z", "Z",         "0",  "9",  "10", "-", "_",  ".",   "/",
      " ", "http://", "HTTP://", "é", "e\xcc\x81", "ö",  "Ö",  "å",  "æ", "ı",  "İ",   "ü"};
  std::mt19937 random(99);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const std::size_t count = random() % 5;
    for (std::size_t p = 0; p < count; ++p) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  // Mostly-ASCII texts as well, so the ASCII route carries most of the work as it does for URLs.
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const std::size_t count = 1 + random() % 6;
    for (std::size_t p = 0; p < count; ++p) text += pieces[random() % 27];
    texts.push_back(text);
  }

  ResultsModel model;
  model.SetCollationLocale(locale);
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  QCOMPARE(model.Ranker()(views), ReferenceRanks(locale, texts));
}

}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::CollationRankerTest)
#include "CollationRankerTest.moc"
