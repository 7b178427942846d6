// Scroll view bounds and bounce, list view layout, and the table view's cells: filled top down, only the
// rows in view, reused when scrolling, and taps told apart from drags.
#include <set>

#include "engine/widgets/ListView.h"
#include "engine/widgets/TableView.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

namespace {

using engine::Size;
using engine::TableView;
using engine::TableViewCell;
using engine::Vec2;

// Checks scrolling through the position of the inner container, touches going in through the
// backend. With y pointing up, content of height 1000 in a view of 200 has its top in view at y =
// -800 and its bottom at y = 0, so scrolling down the content raises y. The table tests build on
// this fixture for its drag helper. Their Rows object serves as both data source and delegate, so
// it sees cell requests as well as touches.
class ScrollViewTest : public widgettest::WidgetTest {
protected:
    engine::ScrollView* makeView(bool bounce) {
        engine::ScrollView* view = engine::ScrollView::create();
        view->setContentSize({200, 200});
        view->setPosition(100, 100);
        view->setInnerContainerSize({200, 1000});
        view->setBounceEnabled(bounce);
        scene->addChild(view);
        return view;
    }
    // Moves in two steps, halfway and then to the end, so the view sees a gesture in progress and
    // not a single jump. Points are in world coordinates.
    void drag(Vec2 from, Vec2 to) {
        backend.touchBegan(from);
        backend.touchMoved(from + (to - from) * 0.5f);
        backend.touchMoved(to);
        backend.touchEnded(to);
    }
};

TEST_F(ScrollViewTest, StartsAtTheTopAndStaysWithinBoundsWithoutBounce) {
    engine::ScrollView* view = makeView(false);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -800) << "the top of the content is shown";
    // The finger goes down by 50, which would put the container at -850; without bounce it is held
    // at the edge.
    drag({200, 200}, {200, 150});  // pulling down at the top
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -800);
    drag({200, 150}, {200, 290});
    frames(40);
    float y = view->getInnerContainerPosition().y;
    // The drag of 140 alone reaches about -660. Movement may go on after the release, so only a
    // lower limit and the end of the range are checked.
    EXPECT_GT(y, -800 + 139);
    EXPECT_LE(y, 0);
    // Four drags of 175 add 700, enough to pass the bottom from -660 even if nothing moves after a
    // release.
    drag({150, 120}, {150, 295});
    drag({150, 120}, {150, 295});
    drag({150, 120}, {150, 295});
    drag({150, 120}, {150, 295});
    frames(40);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, 0) << "the bottom is the end";
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().x, 0) << "a vertical view never moves across";
}

TEST_F(ScrollViewTest, BouncePullsPastTheEdgeAndSpringsBack) {
    engine::ScrollView* view = makeView(true);
    backend.touchBegan({200, 200});
    backend.touchMoved({200, 160});
    backend.touchMoved({200, 120});
    // Checked while the finger is still down, since the release starts the return. Following the
    // finger fully would give -880, so the value must lie between that and -800.
    EXPECT_LT(view->getInnerContainerPosition().y, -800) << "pulled past the top";
    EXPECT_GT(view->getInnerContainerPosition().y, -800 - 80) << "with resistance";
    backend.touchEnded({200, 120});
    frames(20);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -800);
    EXPECT_FALSE(view->isAutoScrolling());
}

TEST_F(ScrollViewTest, JumpsByPercent) {
    engine::ScrollView* view = makeView(false);
    view->jumpToBottom();
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, 0);
    view->jumpToPercentVertical(50);
    // Percentages count from the top: 50 percent of the 800 range leaves y at -400. Jumps take
    // effect at once, with no frames to run.
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -400);
    view->jumpToTop();
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, -800);
}

TEST_F(ScrollViewTest, ListViewLaysOutItemsTopDownWithMarginAndGravity) {
    engine::ListView* list = engine::ListView::create();
    list->setContentSize({200, 100});
    list->setItemsMargin(10);
    list->setGravity(engine::ListView::Gravity::Right);
    scene->addChild(list);
    for (int i = 0; i < 3; ++i) {
        engine::Widget* item = engine::Widget::create();
        item->setContentSize({50, 40});
        list->pushBackCustomItem(item);
    }
    list->refreshView();
    // Three items of 40 and two margins of 10 make 140. Right gravity puts the centres at 200 - 25
    // = 175, and the first item's centre is at 140 - 20 = 120.
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 140));
    // Centre anchors: the first item's top touches the container's top, each next one is 50 lower.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(175, 120));
    EXPECT_EQ(list->getItem(1)->getPosition(), Vec2(175, 70));
    EXPECT_EQ(list->getItem(2)->getPosition(), Vec2(175, 20));
    list->removeItem(0);
    list->setGravity(engine::ListView::Gravity::CenterHorizontal);
    frames(1);
    EXPECT_EQ(list->getItems().size(), 2u);
    // The two remaining items need only 90, less than the view's 100, so the container is 100 high
    // and the first centre is at 100 - 20 = 80.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(100, 80)) << "the layout follows on the next update";
}

// Rows of 50 points; counts the cells it had to make.
class Rows : public engine::TableViewDataSource, public engine::TableViewDelegate {
public:
    explicit Rows(long count) : m_count(count) {}
    long numberOfCellsInTableView(TableView*) override { return m_count; }
    Size cellSizeForTable(TableView*) override { return {200, 50}; }
    // Asks the table for a free cell first and makes one only when there is none, so the counter
    // shows how well cells are reused. The row argument is ignored: the index that the tests read
    // from a cell is set by the table.
    TableViewCell* tableCellAtIndex(TableView* table, long) override {
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            cell = TableViewCell::create();
            cell->setContentSize({200, 50});
            ++created;
        }
        return cell;
    }
    void tableCellTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }

    // Public so that a test can change the number of rows before reloading.
    long m_count;
    int created = 0;
    std::vector<long> touched;
};

class TableViewTest : public ScrollViewTest {
protected:
    TableView* makeTable(Rows& rows) {
        // Creation already fills the table, so tests can read its rows without a reload.
        TableView* table = TableView::create(&rows, {200, 200});
        table->setDelegate(&rows);
        table->setPosition(100, 100);
        scene->addChild(table);
        return table;
    }
    static std::vector<long> shownRows(TableView* table) {
        std::vector<long> shown;
        for (TableViewCell* cell : table->getUsedCells()) shown.push_back(cell->getIdx());
        return shown;
    }
};

TEST_F(TableViewTest, FillsTopDownWithTheRowsInView) {
    Rows rows(100);
    TableView* table = makeTable(rows);
    // Exactly four rows of 50 fit into 200; row 4 only touches the lower edge and must not be
    // made.
    EXPECT_EQ(shownRows(table), (std::vector<long>{0, 1, 2, 3}));
    EXPECT_EQ(rows.created, 4);
    // Row 0 at the top of the view.
    Vec2 top = table->cellAtIndex(0)->convertToWorldSpace({0, 50});
    EXPECT_EQ(top, Vec2(100, 300));
    Vec2 fourth = table->cellAtIndex(3)->convertToWorldSpace({0, 0});
    EXPECT_EQ(fourth, Vec2(100, 100));
}

TEST_F(TableViewTest, ScrollingReusesCells) {
    Rows rows(1000);
    TableView* table = makeTable(rows);
    for (int step = 0; step < 200; ++step) {
        // Steps of 37 do not divide the row height, so rows are cut at changing places. After the
        // first step the view covers 37 to 237 from the top, which touches rows 0 to 4, the most
        // that can show at once.
        table->setInnerContainerPosition(table->getInnerContainerPosition() + Vec2(0, 37));
        std::vector<long> shown = shownRows(table);
        ASSERT_FALSE(shown.empty());
        // Consecutive rows, those overlapping the view only.
        for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_EQ(shown[i], shown[i - 1] + 1);
        ASSERT_LE(shown.size(), 5u);
    }
    // The loop scrolls 7400 points, past 148 rows, so a table that made a cell per row would go
    // far beyond this limit.
    EXPECT_LE(rows.created, 6) << "cells are reused, not made per row";
    table->jumpToBottom();
    EXPECT_EQ(shownRows(table), (std::vector<long>{996, 997, 998, 999}));
}

TEST_F(TableViewTest, TapTouchesACellButADragDoesNot) {
    Rows rows(100);
    TableView* table = makeTable(rows);
    backend.tap({150, 280});         // in row 0
    // The view's top is at 300, so y = 180 lies 120 below it, inside row 2 (100 to 150).
    backend.touchBegan({150, 180});  // row 2, with a small wobble
    backend.touchMoved({153, 183});
    backend.touchEnded({153, 183});
    EXPECT_EQ(rows.touched, (std::vector<long>{0, 2}));
    drag({150, 150}, {150, 250});
    EXPECT_EQ(rows.touched.size(), 2u) << "a drag is no tap";
    // The content is 100 * 50 = 5000 high, so its top is at -4800. No frames have run, so only the
    // 100 points of the drag are added.
    EXPECT_FLOAT_EQ(table->getInnerContainerPosition().y, -4800 + 100);
    backend.tap({500, 500});
    EXPECT_EQ(rows.touched.size(), 2u) << "outside the table";
}

TEST_F(TableViewTest, ReloadFollowsTheDataSource) {
    Rows rows(2);
    TableView* table = makeTable(rows);
    EXPECT_EQ(shownRows(table), (std::vector<long>{0, 1}));
    EXPECT_EQ(table->getInnerContainerSize(), Size(200, 200)) << "never smaller than the view";
    rows.m_count = 0;
    table->reloadData();
    EXPECT_TRUE(shownRows(table).empty());
    // Both cells went back to the free list and were not destroyed.
    EXPECT_EQ(table->getFreeCellCount(), 2u);
    // A negative count from the data source is treated as an empty table.
    rows.m_count = -5;
    table->reloadData();
    EXPECT_EQ(table->getCellCount(), 0);
}

}  // namespace
