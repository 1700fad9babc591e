/*
 * Drives a ResultsView and its ResultsModel through QtTest and checks what a user would see:
 * sorting, scrolling, mouse presses, cell editing, hints and colours. A new model and view are
 * built before each test function run and each data row, filled by MakeTable, then acted on with
 * simulated mouse and key events or direct calls. Results are read back from the model, the view,
 * the delegate, a fake link opener and a counter of busy queries. Two row numberings meet here:
 * table rows count the header as row 0, while model rows start at the first data row, so table row
 * 1 is model row 0.
 */
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/ResultsModel.h"
#include "gui/CellDelegate.h"
#include "gui/CellMarkup.h"
#include "gui/ResultsView.h"
#include "support/CellPixels.h"
#include "support/FakeWindowServices.h"
#include "support/ProcessStatus.h"
#include "support/QtTestData.h"

using namespace corvenna;
using corvenna::test::FakeLinks;
using corvenna::test::Fetch;

// Lets a RowOutcome travel in a QVariant, which is how QtTest stores the "outcome" column of
// linkNotes_data. It stands at global scope because the macro specialises a Qt template.
Q_DECLARE_METATYPE(corvenna::RowOutcome)

namespace {

const char kLink[] = R"(<a href="http://my.test">cheap fast</a>)";

// Data rows 1..n: PageRank cycles through "2", "10", "1" so a sort visibly reorders them.
ResultsTable MakeTable(int dataRows) {
  ResultsTable table;
  // Row 0 is the header, so three data rows need a table of four rows.
  table.SetRowCount(dataRows + 1);
  const char* ranks[] = {"2", "10", "1"};
  for (int r = 1; r <= dataRows; ++r) {
    // Only a filler: headerClick expects "1" from this column in table row 1 although "." is
    // stored here.
    table.SetCell(0, r, ".");
    table.SetCell(1, r, "http://blog" + std::to_string(r) + ".test/");
    // Row 1 gets index 0, "2"; row 2 gets "10"; row 3 gets "1"; row 4 starts again with "2". The
    // value "10" separates number order (1, 2, 10) from text order (1, 10, 2).
    table.SetCell(2, r, ranks[(r - 1) % 3]);
    // The same link in every row, so a sort on column 3 finds only ties; headerClick relies on
    // that when it expects the ranks to stay "2,10,1".
    table.SetCell(3, r, kLink);
    table.SetCell(4, r, "Yes");
    table.SetCell(5, r, "Yes");
  }
  return table;
}

}  // namespace

// QtTest calls each private slot as a test, apart from init, cleanup and the slots ending in
// _data, which fill the table of cases for the test of the same name. The fixture members are
// shared by all tests, so whatever a test changes in them has to be put back by init.
class ResultsViewTest final : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function, and again before each data row of a data-driven one; cleanup
  // follows each of those runs.
  void init();
  void cleanup();
  void modelPassesTester();
  void shape();
  void headerClick_data();
  void headerClick();
  void repeatedClicksAlternate();
  void sortKeepsTopRowAndCurrentCell();
  void selectionMovesWithItsRows();
  void scrollRowIntoView_data();
  void scrollRowIntoView();
  void scrollRowIntoViewScrollsLeft();
  void showRowAtTop_data();
  void showRowAtTop();
  void leftPress_data();
  void leftPress();
  void rightPressEditsUrlCells_data();
  void rightPressEditsUrlCells();
  void markupEditorStoresPlainText();
  void hints_data();
  void hints();
  void linkNotes_data();
  void linkNotes();
  void sortedHeaderColours();
  void hundredThousandRows();
  void hostileCellsKeepTheWindowTurning();

 private:
  // The point is in viewport coordinates. The row must be scrolled into view for a simulated click
  // on it to land.
  QPoint CellCentre(int tableRow, int column) const;
  // The point is in the coordinates of the header's viewport. A negative fromLeft means the middle
  // of the section.
  QPoint HeaderPoint(int column, int fromLeft) const;

  std::unique_ptr<ResultsModel> model_;
  std::unique_ptr<ResultsView> view_;
  FakeLinks links_;
  // Counts how often the view asked whether the program is busy. This shows which checks come
  // before that question and which come after it.
  int busyAsked_ = 0;
  // The answer given to the view. It is read at the moment of the question, so a test may set it
  // at any time before its click.
  bool busy_ = false;
};

// A failed check in here makes QtTest skip the test function, so no test works with a window that
// never appeared.
void ResultsViewTest::init() {
  model_ = std::make_unique<ResultsModel>();
  // A fixed locale keeps the sort order from depending on the language settings of the machine.
  model_->SetCollationLocale(QLocale(QLocale::English));
  // The view is built on a reference to the model, so the model must exist first and be destroyed
  // last.
  view_ = std::make_unique<ResultsView>(*model_);
  view_->SetLinkOpener(&links_);
  // links_ outlives the single test, so addresses opened by the previous one would otherwise be
  // counted again.
  links_.opened.clear();
  busyAsked_ = 0;
  busy_ = false;
  view_->SetBusyTest([this] {
    ++busyAsked_;
    return busy_;
  });
  // 20 data rows fit: 18-pixel rows, an 18-pixel header and the frame.
  view_->resize(
      944, 18 * 21 + 2 * view_->frameWidth() + view_->horizontalScrollBar()->sizeHint().height());
  view_->show();
  // Tests turn cell and header geometry into click positions and grab pixels, so the window has to
  // be on screen and laid out first.
  QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
}

// The order matters: the view refers to the model and was given the address of links_, so it goes
// while both still exist.
void ResultsViewTest::cleanup() {
  view_.reset();
  model_.reset();
}

// Goes through ModelRow because visualRect wants a model index: table row 2 becomes model row 1.
QPoint ResultsViewTest::CellCentre(int tableRow, int column) const {
  return view_->visualRect(model_->index(model_->ModelRow(tableRow), column)).center();
}

QPoint ResultsViewTest::HeaderPoint(int column, int fromLeft) const {
  const QHeaderView& header = view_->Header();
  const int left = header.sectionViewportPosition(column);
  // With column 2, 70 pixels wide, -1 gives left + 35, and 66 gives a point 4 pixels short of the
  // right border.
  const int x = fromLeft < 0 ? left + header.sectionSize(column) / 2 : left + fromLeft;
  return {x, header.height() / 2};
}

void ResultsViewTest::modelPassesTester() {
  model_->ReplaceTable(MakeTable(5));
  // The tester listens to the model's signals and checks its consistency around each change made
  // below. In QtTest mode a broken rule is reported as a test failure. Being a local, it is gone
  // before cleanup destroys the model.
  QAbstractItemModelTester tester(model_.get(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  model_->AppendRow();
  model_->SortTable(2, SortDirection::Descending);
  model_->SetRowCount(3);
  model_->ResetToPlaceholder();
}

void ResultsViewTest::shape() {
  // Other tests build on these widths: the border cases of headerClick_data need column 2 to be 70
  // wide, and leftPress_data presses at 400 of 409 and at 250 of 260. The six add up to 905, so
  // all columns fit in the 944 pixels set by init.
  const int widths[] = {27, 409, 70, 260, 70, 69};
  for (int c = 0; c < 6; ++c) QCOMPARE(view_->columnWidth(c), widths[c]);
  QCOMPARE(view_->rowHeight(0), 18);
  QCOMPARE(view_->Header().height(), 18);
  QVERIFY(view_->verticalHeader()->isHidden());
  QCOMPARE(view_->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  QCOMPARE(view_->Header().sectionResizeMode(1), QHeaderView::Interactive);
  QCOMPARE(view_->selectionMode(), QAbstractItemView::ExtendedSelection);
  QVERIFY(!view_->wordWrap());
  QCOMPARE(view_->objectName(), QString("gRes"));
  // Opening a wider project keeps the widths the user set.
  view_->setColumnWidth(1, 300);
  ResultsTable wide = MakeTable(2);
  wide.SetColCount(8);
  model_->ReplaceTable(wide);
  QCOMPARE(view_->columnWidth(1), 300);
  QCOMPARE(view_->columnWidth(5), 69);
}

// Every case starts with the sort mark on column 3 ascending, set without sorting, so "2,10,1"
// means the rows were not moved. The busyAsked column pins the order of the checks: a single data
// row or a press within 3 pixels of a border ends the matter before the busy question, while
// column 0 is refused only after it.
void ResultsViewTest::headerClick_data() {
  QTest::addColumn<int>("dataRows");
  QTest::addColumn<bool>("busy");
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("fromLeft");  // -1: the middle of the cell
  QTest::addColumn<int>("sortColumn");
  QTest::addColumn<bool>("descending");
  QTest::addColumn<QString>("pageRanks");  // column 2, top to bottom
  QTest::addColumn<int>("busyAsked");

  QTest::newRow("PageRank ascending") << 3 << false << 2 << -1 << 2 << false << "1,2,10" << 1;
  QTest::newRow("first click on the marked column flips")
      << 3 << false << 3 << -1 << 3 << true << "2,10,1" << 1;
  QTest::newRow("column 0 refused") << 3 << false << 0 << -1 << 3 << false << "2,10,1" << 1;
  QTest::newRow("busy") << 3 << true << 2 << -1 << 3 << false << "2,10,1" << 1;
  QTest::newRow("busy on column 0 asks too") << 3 << true << 0 << -1 << 3 << false << "2,10,1" << 1;
  QTest::newRow("one data row") << 1 << false << 2 << -1 << 3 << false << "2" << 0;
  QTest::newRow("4 pixels from the left border")
      << 3 << false << 2 << 4 << 2 << false << "1,2,10" << 1;
  QTest::newRow("3 pixels from the left border")
      << 3 << false << 2 << 3 << 3 << false << "2,10,1" << 0;
  QTest::newRow("4 pixels from the right border")
      << 3 << false << 2 << 66 << 2 << false << "1,2,10" << 1;
  QTest::newRow("3 pixels from the right border")
      << 3 << false << 2 << 67 << 3 << false << "2,10,1" << 0;
}

void ResultsViewTest::headerClick() {
  QFETCH(int, dataRows);
  QFETCH(int, column);
  QFETCH(int, fromLeft);
  // Has to be set before the click, since the view asks during it.
  busy_ = Fetch<bool>("busy");
  ResultsTable table = MakeTable(dataRows);
  // Marks column 3 as sorted but leaves the rows as they are. A click on column 3 therefore flips
  // to descending, while a click on column 2 starts ascending.
  table.SetSortState({3, SortDirection::Ascending});
  model_->ReplaceTable(table);

  QTest::mouseClick(view_->Header().viewport(), Qt::LeftButton, {}, HeaderPoint(column, fromLeft));

  QCOMPARE(model_->Table().Sort().Column, Fetch<int>("sortColumn"));
  QCOMPARE(model_->Table().Sort().Direction == SortDirection::Descending,
           Fetch<bool>("descending"));
  QStringList ranks;
  // Starts at 1 to leave out the header row.
  for (int r = 1; r < model_->TableRowCount(); ++r)
    ranks << QString::fromStdString(model_->GetCell(2, r));
  QCOMPARE(ranks.join(','), Fetch<QString>("pageRanks"));
  QCOMPARE(busyAsked_, Fetch<int>("busyAsked"));
  // The No. column still counts from the top.
  QCOMPARE(model_->GetCell(0, 1), std::string("1"));
}

void ResultsViewTest::repeatedClicksAlternate() {
  model_->ReplaceTable(MakeTable(3));
  // The mark is not on column 2 at first, so the first click sorts ascending; each further click
  // on the now marked column turns the direction round.
  for (bool descending : {false, true, false}) {
    QTest::mouseClick(view_->Header().viewport(), Qt::LeftButton, {}, HeaderPoint(2, -1));
    QCOMPARE(model_->Table().Sort().Direction == SortDirection::Descending, descending);
  }
  // A press in the header released over the table sorts nothing.
  QTest::mousePress(view_->Header().viewport(), Qt::LeftButton, {}, HeaderPoint(4, -1));
  // 100 pixels below the middle of an 18-pixel header is well outside it, so the release does not
  // complete a click and column 2 stays the sort column.
  QTest::mouseRelease(view_->Header().viewport(), Qt::LeftButton, {},
                      HeaderPoint(4, -1) + QPoint(0, 100));
  QCOMPARE(model_->Table().Sort().Column, 2);
}

// The view keeps positions, not data: after the sort other rows may stand at 50 and 60, but the
// top row number and the current cell's row number are the same as before. The selection behaves
// differently, see selectionMovesWithItsRows.
void ResultsViewTest::sortKeepsTopRowAndCurrentCell() {
  model_->ReplaceTable(MakeTable(200));
  view_->setCurrentIndex(model_->index(model_->ModelRow(60), 3));
  view_->ShowRowAtTop(50);
  QCOMPARE(view_->TopRow(), 50);
  QTest::mouseClick(view_->Header().viewport(), Qt::LeftButton, {}, HeaderPoint(2, -1));
  QCOMPARE(model_->Table().Sort().Column, 2);
  QCOMPARE(view_->TopRow(), 50);
  QCOMPARE(model_->TableRow(view_->currentIndex().row()), 60);
  QCOMPARE(view_->currentIndex().column(), 3);
}

void ResultsViewTest::selectionMovesWithItsRows() {
  model_->ReplaceTable(MakeTable(6));  // PageRanks 2, 10, 1, 2, 10, 1
  view_->setCurrentIndex(model_->index(model_->ModelRow(1), 1));
  // Adds the whole of row 3 to the selection without moving the current cell, so the test can
  // follow the two separately.
  view_->selectionModel()->select(model_->index(model_->ModelRow(3), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  model_->SortTable(2, SortDirection::Descending);  // 2, 2, 10, 10, 1, 1
  // selectedRows lists only rows selected in every column, so a single selected cell at the
  // current index does not count.
  const QModelIndexList marked = view_->selectionModel()->selectedRows();
  QCOMPARE(marked.size(), 1);
  // Row 3 held PageRank "1" and blog3; it now stands fifth or sixth with the other "1".
  const int row = model_->TableRow(marked.first().row());
  QCOMPARE(model_->GetCell(1, row), std::string("http://blog3.test/"));
  // The current cell stays at table row 1 although the selected row has moved away with its data.
  QCOMPARE(model_->TableRow(view_->currentIndex().row()), 1);
}

// A row out of view is centred by making the top row - 10: 60 gives 50, and 30 gives 20. The
// result is held between 1 and 81, the top of the last full page (100 - 20 + 1), so row 3 gives 1
// instead of -7 and row 100 gives 81 instead of 90. With top 1 the rows 1 to 20 are in view, which
// makes 21 the first row to cause a scroll.
void ResultsViewTest::scrollRowIntoView_data() {
  QTest::addColumn<int>("startTop");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("top");
  QTest::addColumn<int>("currentRow");  // -1: unchanged (none)
  // 100 data rows, 20 fit.
  QTest::newRow("already in view") << 1 << 20 << 1 << -1;
  QTest::newRow("below: centred") << 1 << 60 << 50 << 60;
  QTest::newRow("just below") << 1 << 21 << 11 << 21;
  QTest::newRow("above: centred") << 70 << 30 << 20 << 30;
  QTest::newRow("near the top: at least 1") << 50 << 3 << 1 << 3;
  QTest::newRow("near the end: at most the last page") << 1 << 100 << 81 << 100;
  QTest::newRow("beyond the table") << 1 << 101 << 1 << -1;
}

void ResultsViewTest::scrollRowIntoView() {
  model_->ReplaceTable(MakeTable(100));
  QCOMPARE(view_->VisibleRowCount(), 20);
  // Sets the starting position without creating a current cell, so an invalid current index at the
  // end shows that ScrollRowIntoView left it alone.
  view_->ShowRowAtTop(Fetch<int>("startTop"));
  view_->ScrollRowIntoView(Fetch<int>("row"));
  QCOMPARE(view_->TopRow(), Fetch<int>("top"));
  QFETCH(int, currentRow);
  if (currentRow < 0)
    QVERIFY(!view_->currentIndex().isValid());
  else
    QCOMPARE(model_->TableRow(view_->currentIndex().row()), currentRow);
}

void ResultsViewTest::scrollRowIntoViewScrollsLeft() {
  model_->ReplaceTable(MakeTable(100));
  // 400 pixels hold less than half of the 905 pixels of columns, which gives the horizontal scroll
  // bar a range to move in.
  view_->resize(400, view_->height());
  view_->setCurrentIndex(model_->index(0, 3));
  view_->horizontalScrollBar()->setValue(view_->horizontalScrollBar()->maximum());
  // Row 2 is already within the visible rows, so only the sideways position is at stake: the view
  // returns to the left edge, the current cell goes to column 0 and the top row stays.
  view_->ScrollRowIntoView(2);
  QCOMPARE(view_->horizontalScrollBar()->value(), 0);
  QCOMPARE(view_->currentIndex().column(), 0);
  QCOMPARE(view_->TopRow(), 1);

  // All rows fit: the current row moves, the view stays.
  model_->ReplaceTable(MakeTable(5));
  view_->resize(944, 18 * 21 + 40);
  view_->ScrollRowIntoView(5);
  QCOMPARE(view_->TopRow(), 1);
}

void ResultsViewTest::showRowAtTop_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("top");
  QTest::newRow("first") << 1 << 1;
  QTest::newRow("middle") << 40 << 40;
  QTest::newRow("header row: nothing") << 0 << 30;
  QTest::newRow("beyond the end: nothing") << 101 << 30;
}

void ResultsViewTest::showRowAtTop() {
  model_->ReplaceTable(MakeTable(100));
  view_->setCurrentIndex(model_->index(4, 2));
  // Starts from 30 so that a refused row number, which leaves 30, cannot be mistaken for a jump to
  // the first row.
  view_->ShowRowAtTop(30);
  view_->ShowRowAtTop(Fetch<int>("row"));
  QCOMPARE(view_->TopRow(), Fetch<int>("top"));
  // Unlike ScrollRowIntoView, ShowRowAtTop only scrolls; the current cell stays even when it is
  // out of view.
  QCOMPARE(view_->currentIndex(), model_->index(4, 2));
}

// In a cell holding a bare address the whole width opens it, even at 400 of 409 pixels. In a cell
// with markup only the drawn text does: 12 pixels from the left hits it, 250 does not. Text
// without a scheme and file addresses open nothing, whether bare or inside an anchor.
void ResultsViewTest::leftPress_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("x");  // from the cell's left; -1: the middle
  QTest::addColumn<QString>("opened");
  QTest::newRow("url cell") << "http://blog.test/a" << 1 << -1 << "http://blog.test/a";
  QTest::newRow("url cell far right") << "http://blog.test/a" << 1 << 400 << "http://blog.test/a";
  QTest::newRow("mailto cell") << "mailto:me@my.test" << 1 << -1 << "mailto:me@my.test";
  QTest::newRow("no scheme: plain text") << "blog.test/a" << 1 << -1 << "";
  QTest::newRow("file url not opened") << "file:///etc/passwd" << 1 << -1 << "";
  QTest::newRow("link text") << QString(kLink) << 3 << 12 << "http://my.test";
  QTest::newRow("beside the link text") << QString(kLink) << 3 << 250 << "";
  QTest::newRow("local link not opened")
      << R"(<a href="file:///bin/sh">run me</a>)" << 3 << 12 << "";
}

void ResultsViewTest::leftPress() {
  QFETCH(QString, text);
  QFETCH(int, column);
  QFETCH(int, x);
  QFETCH(QString, opened);
  model_->ReplaceTable(MakeTable(3));
  model_->SetCell(column, 2, text.toStdString());
  // A cell in another row than the one pressed, so it shows whether the press moved the current
  // cell.
  const QModelIndex before = model_->index(0, 0);
  view_->setCurrentIndex(before);
  const QRect cell = view_->visualRect(model_->index(model_->ModelRow(2), column));
  const QPoint pos = x < 0 ? cell.center() : QPoint(cell.left() + x, cell.center().y());

  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, pos);

  // A press has one of two effects: it opens a link and leaves the current cell where it was, or
  // it opens nothing and makes the pressed cell current.
  if (opened.isEmpty()) {
    QVERIFY(links_.opened.isEmpty());
    QCOMPARE(view_->currentIndex(), model_->index(model_->ModelRow(2), column));
  } else {
    QCOMPARE(links_.opened, QStringList{opened});
    QCOMPARE(view_->currentIndex(), before);
  }
}

// An editor is expected for a cell with an anchor or an address with a scheme. For an anchor it
// holds the shown text with entities decoded, so "a &lt;b&gt;" is edited as "a <b>".
void ResultsViewTest::rightPressEditsUrlCells_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("column");
  QTest::addColumn<QString>("editorText");  // empty: no editor
  QTest::newRow("anchor cell shows its text")
      << R"(<a href="http://my.test">a &lt;b&gt;</a>)" << 3 << "a <b>";
  QTest::newRow("url cell") << "http://blog.test/" << 1 << "http://blog.test/";
  QTest::newRow("plain cell") << "blog.test/" << 1 << "";
  QTest::newRow("PageRank") << "4" << 2 << "";
}

void ResultsViewTest::rightPressEditsUrlCells() {
  QFETCH(QString, text);
  QFETCH(int, column);
  QFETCH(QString, editorText);
  model_->ReplaceTable(MakeTable(3));
  model_->SetCell(column, 2, text.toStdString());
  QTest::mouseClick(view_->viewport(), Qt::RightButton, {}, CellCentre(2, column));
  // Item views make their editors children of the viewport, so the editor is looked up there.
  auto* editor = view_->viewport()->findChild<QLineEdit*>();
  if (editorText.isEmpty()) {
    // A line edit that exists but is hidden counts as no editor.
    QVERIFY(!editor || !editor->isVisible());
    return;
  }
  QVERIFY(editor);
  QCOMPARE(editor->text(), editorText);
  QCOMPARE(view_->currentIndex(), model_->index(model_->ModelRow(2), column));
}

void ResultsViewTest::markupEditorStoresPlainText() {
  model_->ReplaceTable(MakeTable(3));
  QTest::mouseClick(view_->viewport(), Qt::RightButton, {}, CellCentre(2, 3));
  auto* editor = view_->viewport()->findChild<QLineEdit*>();
  QVERIFY(editor);
  // Return is handled by the delegate, which commits the editor's text and closes it. The commit
  // may come only once the event loop runs, hence the retrying comparison that follows.
  QTest::keyClick(editor, Qt::Key_Return);
  // Closing the editor replaces the markup by its text even though nothing was typed.
  QTRY_COMPARE(model_->GetCell(3, 2), std::string("cheap fast"));
  QCOMPARE(model_->GetCell(3, 1), std::string(kLink));
}

// What counts is the text as shown, not the stored string: a 300-character href around "x" gives
// no hint, 100 letters of link text do. A second line calls for a hint even when the first one is
// short.
void ResultsViewTest::hints_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("column");
  QTest::addColumn<bool>("hint");
  QTest::newRow("short url") << "http://blog.test/" << 1 << false;
  QTest::newRow("long url") << "http://blog.test/" + QString(200, 'x') << 1 << true;
  QTest::newRow("short link") << QString(kLink) << 3 << false;
  QTest::newRow("long link") << R"(<a href="http://my.test">)" + QString(100, 'w') + "</a>" << 3
                             << true;
  QTest::newRow("long href, short text")
      << R"(<a href="http://my.test/)" + QString(300, 'w') + R"(">x</a>)" << 3 << false;
  QTest::newRow("two lines") << "a\nb" << 4 << true;
}

void ResultsViewTest::hints() {
  QFETCH(QString, text);
  QFETCH(int, column);
  model_->ReplaceTable(MakeTable(2));
  model_->SetCell(column, 1, text.toStdString());
  const QModelIndex index = model_->index(0, column);
  // Built by hand because no paint or hover event supplies it. The cell's rectangle and font are
  // what the text is measured against.
  QStyleOptionViewItem option;
  option.initFrom(view_.get());
  option.widget = view_.get();
  option.rect = view_->visualRect(index);
  option.font = view_->font();
  const QString hint = view_->Delegate().HintText(option, index);
  QCOMPARE(!hint.isEmpty(), Fetch<bool>("hint"));
  // For plain text the hint must hold the first line: "a" for "a\nb", the whole string when there
  // is no line break. For cells with markup only the presence of a hint is checked.
  if (!hint.isEmpty() && !text.contains('<')) QVERIFY(hint.contains(text.section('\n', 0, 0)));
}

namespace {

// Builds the outcome of a page with the given number of links. An empty reason means the page is
// indexable.
RowOutcome LinkedOutcome(std::size_t links, std::string indexReason = {}) {
  RowOutcome outcome;
  outcome.kind = Outcome::Linked;
  outcome.linkCount = links;
  // The list stops at 100 entries while linkCount keeps the full number, so 240 links give a count
  // of 240 and 100 stored links. The hint must therefore take its total from the count.
  for (std::size_t i = 1; i <= std::min<std::size_t>(links, 100); ++i)
    outcome.links.push_back(
        {"http://my.test/" + std::to_string(i), "text " + std::to_string(i), ""});
  // Read before the next statement moves the string away; after the move its content is
  // unspecified.
  outcome.indexable = indexReason.empty();
  outcome.indexReason = std::move(indexReason);
  return outcome;
}

}  // namespace

// A linked row's link cell says why its page is not indexable, drawn in its own colour, and lists
// the page's links to your site when it holds several; a row with one link on an indexable page
// has no hint while its text fits.
void ResultsViewTest::linkNotes_data() {
  QTest::addColumn<RowOutcome>("outcome");
  QTest::addColumn<QStringList>("lines");  // in the hint; none: no hint
  QTest::addColumn<bool>("marked");        // drawn in the not-indexable colour
  QTest::newRow("one link") << LinkedOutcome(1) << QStringList() << false;
  QTest::newRow("three links") << LinkedOutcome(3)
                               << QStringList{"3 links to your site on this page",
                                              "1. text 1 \u2192 http://my.test/1",
                                              "3. text 3 \u2192 http://my.test/3"}
                               << false;
  QTest::newRow("many links, five listed")
      << LinkedOutcome(240)
      << QStringList{"240 links to your site on this page", "5. text 5 \u2192 http://my.test/5"}
      << false;
  QTest::newRow("noindex meta") << LinkedOutcome(1, "noindex-meta")
                                << QStringList{"not indexable: noindex in a robots meta tag"}
                                << true;
  QTest::newRow("noindex header") << LinkedOutcome(1, "noindex-header")
                                  << QStringList{"not indexable: noindex in an X-Robots-Tag header"}
                                  << true;
  RowOutcome canonical = LinkedOutcome(2, "canonical-elsewhere");
  canonical.canonicalUrl = "http://blog.test/main";
  QTest::newRow("canonical elsewhere, two links")
      << canonical
      << QStringList{"not indexable: its canonical address is http://blog.test/main",
                     "2 links to your site on this page"}
      << true;
  RowOutcome disallowed = LinkedOutcome(1, "robots-txt-disallow");
  disallowed.robotsRule = "Disallow: /private/";
  QTest::newRow("robots.txt")
      << disallowed << QStringList{"not indexable: robots.txt disallows it (Disallow: /private/)"}
      << true;
  RowOutcome missing = LinkedOutcome(0, "noindex-meta");
  // The kind decides first: without a link on the page, the noindex reason gives neither a hint
  // nor the colour.
  missing.kind = Outcome::LinkMissing;
  QTest::newRow("link missing on a noindex page") << missing << QStringList() << false;
}

void ResultsViewTest::linkNotes() {
  QFETCH(RowOutcome, outcome);
  QFETCH(QStringList, lines);
  model_->ReplaceTable(MakeTable(2));
  // Table row 1, which is model row 0 in the index below.
  model_->SetRowOutcome(1, outcome);
  const QModelIndex index = model_->index(0, ResultsTable::kLinkColumn);
  QStyleOptionViewItem option;
  option.initFrom(view_.get());
  option.widget = view_.get();
  option.rect = view_->visualRect(index);
  option.font = view_->font();
  const QString hint = view_->Delegate().HintText(option, index);
  QCOMPARE(hint.isEmpty(), lines.isEmpty());
  // The hint is rich text, so the expected line is escaped in the same way before the search. On
  // failure the whole hint is printed.
  for (const QString& line : lines) QVERIFY2(hint.contains(line.toHtmlEscaped()), qPrintable(hint));
  // At most five links are listed, so no sixth number may appear, even for 240 links.
  QVERIFY2(!hint.contains("6. "), qPrintable(hint));
  // A selected cell may be painted in highlight colours, which would disturb the pixel count.
  view_->selectionModel()->clear();
  const bool marked = test::PixelsOf(*view_, index, CellDelegate::kNotIndexableColor) > 0;
  QCOMPARE(marked, Fetch<bool>("marked"));
  // The other row is drawn as before.
  QCOMPARE(test::PixelsOf(*view_, model_->index(1, ResultsTable::kLinkColumn),
                    CellDelegate::kNotIndexableColor),
           0);
}

void ResultsViewTest::sortedHeaderColours() {
  model_->ReplaceTable(MakeTable(1));
  const QHeaderView& header = view_->Header();
  // MakeTable sets no sort state, so this test also shows that a new table has its mark on column
  // 3. Both sample points lie near the top edge, well to the right in their sections.
  const QPoint inSorted(header.sectionViewportPosition(3) + 200, 2);
  const QPoint inOther(header.sectionViewportPosition(1) + 300, 2);
  QImage image = view_->Header().viewport()->grab().toImage();
  // The sort column is marked even with one data row, where no triangle is drawn.
  QCOMPARE(image.pixelColor(inSorted).rgb() & 0xFFFFFF, ResultsView::kSortedHeaderColor);
  QVERIFY((image.pixelColor(inOther).rgb() & 0xFFFFFF) != ResultsView::kSortedHeaderColor);
  model_->ClearSortState();
  image = view_->Header().viewport()->grab().toImage();
  QVERIFY((image.pixelColor(inSorted).rgb() & 0xFFFFFF) != ResultsView::kSortedHeaderColor);
}

void ResultsViewTest::hundredThousandRows() {
  QElapsedTimer timer;
  timer.start();
  model_->ReplaceTable(MakeTable(100000));
  view_->ShowRowAtTop(99990);
  // repaint draws at once, so its cost falls within the measured time; update would leave the
  // drawing to the event loop.
  view_->viewport()->repaint();
  view_->ScrollRowIntoView(5);
  view_->viewport()->repaint();
  model_->SortTable(2, SortDirection::Descending);
  view_->viewport()->repaint();
  // Seconds, not minutes: nothing may cost more than a little per row (work that grows with the
  // square of the rows would take minutes). How fast it is goes to bench/run.
  QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
}

// Cells from a hostile project: a link around 50,000 nested elements, 10 MB of markup and 10 MB
// of plain text. The window draws them, and answers hints on them, while its event loop keeps
// turning: a timer's ticks come no further apart than a generous bound.
void ResultsViewTest::hostileCellsKeepTheWindowTurning() {
  // The <b> elements are never closed, so a parser meets a depth of 50,000 before it reaches the
  // text "deep".
  std::string nested = "<a href=\"http://my.test/\">";
  for (int i = 0; i < 50000; ++i) nested += "<b>";
  nested += "deep</a>";
  const std::string bigMarkup =
      "<a href=\"http://my.test/\">" + std::string(10 << 20, 'm') + "</a>";
  const std::string bigPlain(10 << 20, 'p');
  ResultsTable table = MakeTable(3);
  table.SetCell(3, 1, nested);
  table.SetCell(3, 2, bigMarkup);
  table.SetCell(1, 3, bigPlain);
  model_->ReplaceTable(std::move(table));

  QElapsedTimer clock;
  clock.start();
  // Starting from 0 counts the wait for the first tick as a gap too.
  qint64 last = 0;
  qint64 longestGap = 0;
  int ticks = 0;
  // Declared after the variables its handler refers to, so it is destroyed before them.
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, clock.elapsed() - last);
    last = clock.elapsed();
    ++ticks;
  });
  ticker.start(10);
  auto* delegate = qobject_cast<CellDelegate*>(view_->itemDelegate());
  QVERIFY(delegate != nullptr);
  QStringList hints;
  // Draws and hints come between the ticks, as a user's scrolling and pointing would bring them.
  for (int round = 0; round < 3; ++round) {
    // Nothing in here runs until the waiting macro below turns the event loop. The work then sits
    // between two ticks, and its duration shows up as a gap.
    QTimer::singleShot(0, [&] {
      view_->viewport()->update();
      for (const auto& [row, column] : {std::pair{1, 3}, std::pair{2, 3}, std::pair{3, 1}}) {
        const QModelIndex index = model_->index(model_->ModelRow(row), column);
        QStyleOptionViewItem option;
        option.rect = view_->visualRect(index);
        option.font = view_->font();
        hints << delegate->HintText(option, index);
      }
    });
    // Five more ticks per round prove that the loop goes on after the drawing and the hints. The
    // long timeout only catches a standstill; the gap is judged at the end.
    const int until = ticks + 5;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= until, 120000);
  }
  // Each cell beyond the bound shows its plain text, cut.
  for (const QString& hint : hints) QVERIFY(hint.size() < 4 * kShownBound);
  QVERIFY(hints[1].contains(QString(100, u'm')));
  // Sanitizers slow the program down, so those builds check the size and content of the hints but
  // not the timing.
  if (corvenna::test::kSanitized) return;
  QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("the loop stood %1 ms").arg(longestGap)));
}

// Supplies main with a QApplication, which widgets need, and runs the slots of the class. The moc
// output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(ResultsViewTest)
#include "ResultsViewTest.moc"
