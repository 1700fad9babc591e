#include <QApplication>
#include <QTest>

#include "gui/CellMarkup.h"
#include "gui/WidgetPrompts.h"
#include "support/QtTestData.h"

using namespace corvenna;
using corvenna::test::Fetch;

class CellMarkupTest final : public QObject {
  Q_OBJECT

 private slots:
  void cellKinds_data();
  void cellKinds();
  void openableTargets_data();
  void openableTargets();
  void plainText_data();
  void plainText();
  void hintDropsResources();
  void errorBoxFullStop_data();
  void errorBoxFullStop();
};

void CellMarkupTest::cellKinds_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("markup");
  QTest::addColumn<bool>("holdsUrl");
  QTest::addColumn<bool>("urlCell");
  QTest::newRow("anchor cell") << R"(<a href="http://my.test">-</a>)" << true << true << false;
  QTest::newRow("bold") << "<B>x" << true << false << false;
  QTest::newRow("lower-case p") << "a<p>b" << true << false << false;
  QTest::newRow("c and i") << "<c><i>" << true << false << false;
  QTest::newRow("div is not markup") << "<div>x" << false << false << false;
  QTest::newRow("less-than in text") << "1 < 2" << false << false << false;
  QTest::newRow("trailing less-than") << "x<" << false << false << false;
  QTest::newRow("url with scheme") << "http://blog.test/a" << false << true << true;
  QTest::newRow("url without scheme") << "blog.test/a" << false << false << false;
  QTest::newRow("mailto") << "mailto:me@my.test" << false << true << true;
  QTest::newRow("upper-case MAILTO") << "MAILTO:me@my.test" << false << false << false;
  QTest::newRow("url next to markup") << "http://x.test <br>" << true << true << false;
  QTest::newRow("empty") << "" << false << false << false;
}

void CellMarkupTest::cellKinds() {
  QFETCH(QString, text);
  QCOMPARE(IsMarkup(text), Fetch<bool>("markup"));
  QCOMPARE(HoldsUrl(text), Fetch<bool>("holdsUrl"));
  QCOMPARE(IsUrlCell(text), Fetch<bool>("urlCell"));
}

void CellMarkupTest::openableTargets_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<bool>("opens");
  QTest::newRow("http") << "http://a.test/p?q=1" << true;
  QTest::newRow("https upper case") << "HTTPS://a.test" << true;
  QTest::newRow("ftp") << "ftp://a.test/f.zip" << true;
  QTest::newRow("mailto") << "mailto:me@a.test" << true;
  QTest::newRow("leading blanks") << "  http://a.test" << true;
  QTest::newRow("file") << "file:///etc/passwd" << false;
  QTest::newRow("javascript") << "javascript:alert(1)" << false;
  QTest::newRow("smb") << "smb://host/share" << false;
  QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
  QTest::newRow("http without slashes") << "http:a.test" << false;
  QTest::newRow("scheme only") << "http://" << false;
  QTest::newRow("empty mailto") << "mailto:" << false;
  QTest::newRow("no scheme") << "a.test/http://b" << false;
  QTest::newRow("empty") << "" << false;
}

void CellMarkupTest::openableTargets() {
  QFETCH(QString, target);
  QCOMPARE(IsOpenableTarget(target), Fetch<bool>("opens"));
}

void CellMarkupTest::plainText_data() {
  QTest::addColumn<QString>("markup");
  QTest::addColumn<QString>("plain");
  QTest::newRow("anchor") << R"(<a href="http://my.test">cheap, fast</a>)"
                          << "cheap, fast";
  QTest::newRow("not found") << R"(<a href="http://my.test">not found</a>)"
                             << "not found";
  QTest::newRow("entities") << R"(<a href="http://my.test">a &lt;b&gt; c</a>)"
                            << "a <b> c";
  QTest::newRow("bold") << "<b>x</b>y"
                        << "xy";
}

void CellMarkupTest::plainText() {
  QFETCH(QString, markup);
  QCOMPARE(MarkupPlainText(markup), Fetch<QString>("plain"));
}

void CellMarkupTest::hintDropsResources() {
  // Rendering a hint must not read a local file a hostile project names.
  const QString hint = MarkupHintHtml(
      R"x(<img src="/dev/zero"><p style="background-image: url(/dev/zero)">x</p></a>)x");
  QVERIFY(!hint.contains("dev/zero"));
  QVERIFY(hint.contains("x"));
}

void CellMarkupTest::errorBoxFullStop_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << "File is empty"
                          << "File is empty.";
  QTest::newRow("full stop") << "Done."
                             << "Done.";
  QTest::newRow("closing quote") << "Cannot open \"x\""
                                 << "Cannot open \"x\"";
  QTest::newRow("digit") << "Error 5"
                         << "Error 5.";
  QTest::newRow("empty") << ""
                         << "";
}

void CellMarkupTest::errorBoxFullStop() {
  QFETCH(QString, text);
  QCOMPARE(ErrorBoxText(text), Fetch<QString>("shown"));
}

QTEST_MAIN(CellMarkupTest)
#include "CellMarkupTest.moc"
