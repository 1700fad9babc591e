/*
 * Checks how cell text is recognised, shown and opened in the window: whether it is markup or a
 * link, which targets may be opened, and what plain text and hints come out of it. One test draws
 * hostile markup while the kernel reports file opens in a folder, to show that drawing reads no
 * local file. The others mostly run on rows of data, where a function ending in _data fills the
 * table that the test of the same name reads.
 */
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "gui/CellMarkup.h"
#include "gui/LinkOpener.h"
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
  void documentsOpenNoFiles();
  void mailLinksKeepOnlyAddressAndText_data();
  void mailLinksKeepOnlyAddressAndText();
  void errorBoxFullStop_data();
  void errorBoxFullStop();
};

// Just some tags count as markup: b, p, c and i do, div does not. A cell may hold a URL without
// being a URL cell, as when a tag stands next to the address. The mailto check is case-sensitive
// here, unlike the scheme check for openable targets.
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

// Entities are decoded here, so &lt;b&gt; comes out as a readable b in angle brackets and is not
// taken for a tag.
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

// A reopened project's cell names local files as pictures: drawing it opens none of them, and a
// FIFO, whose open would block, does not hold the window up.
void CellMarkupTest::documentsOpenNoFiles() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString canary = dir.filePath("canary.png");
  QFile file(canary);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("not really a picture");
  file.close();
  const QString fifo = dir.filePath("fifo.png");
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Without IN_NONBLOCK, the read at the end would wait forever when no file was opened, which is
  // the wanted result. The watch is added after the canary has been written, so the test's own
  // open is not counted.
  const int watch = ::inotify_init1(IN_NONBLOCK);
  QVERIFY(watch >= 0);
  QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN) >= 0);

  // Should a FIFO be opened after all, its other end is opened after a while, so the test ends.
  std::atomic<bool> drawn{false};
  // It waits up to 200 times 50 ms, about 10 s, and leaves early once drawn is set. Keep checks
  // that return out of the code between here and the join: destroying a thread that was not joined
  // ends the program.
  std::thread unblock([&] {
    for (int i = 0; i < 200 && !drawn; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (drawn) return;
    // On Linux, opening a FIFO for reading and writing does not block and supplies both ends, so a
    // stuck reader is released. The half second keeps it open long enough for that reader to get
    // through.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (fd >= 0) ::close(fd);
  });
  // The file is named in different ways: as a picture by path and by file URL, as a FIFO, in a
  // style's background and in a table's background attribute.
  const QStringList markups = {
      "<img src=\"" + canary + "\"><a href=\"http://t.test/\">x</a>",
      "<img src=\"file://" + canary + "\">",
      "<img src=\"" + fifo + "\" width=\"20\" height=\"20\">",
      "<p style=\"background-image: url(" + canary + ")\">x</p>",
      "<table background=\"" + canary + "\"><tr><td>x</td></tr></table>",
  };
  QElapsedTimer clock;
  clock.start();
  for (const QString& markup : markups) {
    CellDocument document(markup, QFont(), Qt::blue);
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    document.drawContents(&painter);
    MarkupPlainText(markup);
  }
  // The time is taken before the join, so it covers the drawing alone. A blocked open would last
  // about 10 s and exceed the 8 s limit.
  const qint64 elapsed = clock.elapsed();
  drawn = true;
  unblock.join();
  // A FIFO opened would hold the drawing until the other end opens it, after 10 s.
  QVERIFY2(elapsed < 8000, qPrintable(QString::number(elapsed)));
  // With no event queued, a non-blocking read returns -1; had a file in the folder been opened, it
  // would return the size of the event instead.
  char events[4096];
  QCOMPARE(::read(watch, events, sizeof events), ssize_t{-1});
  ::close(watch);
}

// Parameter names are compared after percent-decoding and without regard to case: %61ttach is read
// as attach and dropped. Values stay encoded, because decoding a%26b would give a bare ampersand
// and start a new parameter. When nothing is left, the question mark goes too. Web links are just
// trimmed, even with an attach parameter.
void CellMarkupTest::mailLinksKeepOnlyAddressAndText_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("opened");
  QTest::newRow("attach dropped") << "mailto:a@b.test?subject=Hi&attach=/etc/passwd&body=x"
                                  << "mailto:a@b.test?subject=Hi&body=x";
  QTest::newRow("any case, nothing left") << "mailto:a@b.test?ATTACH=~/.ssh/id_rsa"
                                          << "mailto:a@b.test";
  QTest::newRow("attachment and bcc dropped, cc kept")
      << "mailto:a@b.test?attachment=x&bcc=e@f.test&cc=c@d.test"
      << "mailto:a@b.test?cc=c@d.test";
  QTest::newRow("encoded name") << "mailto:a@b.test?%61ttach=x&to=g@h.test"
                                << "mailto:a@b.test?to=g@h.test";
  QTest::newRow("encoded body kept") << "MAILTO:a@b.test?body=a%26b%20c"
                                     << "mailto:a@b.test?body=a%26b%20c";
  QTest::newRow("plain mail link") << "mailto:a@b.test"
                                   << "mailto:a@b.test";
  QTest::newRow("web link untouched") << " http://a.test/?attach=x "
                                      << "http://a.test/?attach=x";
}

// The fully encoded form is compared, so a value decoded by mistake would show up as a difference.
void CellMarkupTest::mailLinksKeepOnlyAddressAndText() {
  QFETCH(QString, target);
  QCOMPARE(LinkToOpen(target).toString(QUrl::FullyEncoded), Fetch<QString>("opened"));
}

// A full stop is added after a letter or a digit. Text that ends in a full stop or a closing quote
// stays as it is, and empty text stays empty.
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

// QTEST_MAIN sets up the application object that fonts and text drawing rely on. The moc include
// must follow the class, because a Q_OBJECT class defined in a source file has its generated code
// compiled in here.
QTEST_MAIN(CellMarkupTest)
#include "CellMarkupTest.moc"
