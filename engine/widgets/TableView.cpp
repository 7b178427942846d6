// Table view rows on demand, cell reuse and taps.
#include "engine/widgets/TableView.h"

#include <algorithm>

#include "engine/Log.h"

namespace engine {

// Keeps cells only for the rows in view. reloadData asks the data source for the count and sizes
// and sums them into offsets; scrolling and resizing then lead to refreshCells, which searches
// those offsets for the visible range, recycles cells outside it and requests the missing ones. A
// cell is referenced by the used list or the free queue, and recycling hands that reference over.
// m_refreshing keeps callbacks during either pass from starting another.
TableViewCell* TableViewCell::create() {
    auto* cell = new TableViewCell();
    cell->autorelease();
    return cell;
}

Size TableViewDataSource::tableCellSizeForIndex(TableView* table, long) {
    // The index is ignored, so rows share one size unless the data source overrides this.
    return cellSizeForTable(table);
}

TableView* TableView::create(TableViewDataSource* dataSource, const Size& viewSize) {
    auto* table = new TableView();
    table->autorelease();
    table->setContentSize(viewSize);
    table->setDataSource(dataSource);
    // Lays out with the default vertical direction; setDirection only stores its value, so a
    // horizontal table needs another reloadData after it.
    table->reloadData();
    return table;
}

TableView::TableView() = default;

TableView::~TableView() {
    for (TableViewCell* cell : m_cellsUsed) cell->release();
    for (TableViewCell* cell : m_cellsFreed) cell->release();
}

void TableView::setVerticalFillOrder(VerticalFillOrder order) {
    if (order == m_fillOrder) return;
    m_fillOrder = order;
    reloadData();
}

void TableView::updateOffsets() {
    // Lengths of 40, 60 and 50 become 0, 40, 100, 150. The leading 0 makes back() valid with no
    // rows, too.
    m_offsets.assign(1, 0.0f);
    m_offsets.reserve(static_cast<std::size_t>(m_cellCount) + 1);
    for (long idx = 0; idx < m_cellCount; ++idx) {
        Size size = m_dataSource->tableCellSizeForIndex(this, idx);
        // Negative lengths count as 0 to keep the offsets in ascending order, which the search in
        // indexAtOffset depends on.
        float length = std::max(vertical() ? size.height : size.width, 0.0f);
        m_offsets.push_back(m_offsets.back() + length);
    }
}

void TableView::reloadData() {
    // Resizing and jumping below can call onScrolled while the layout is half done; the flag holds
    // off refreshCells until the end.
    m_refreshing = true;
    // Loops over a copy because recycle erases from m_cellsUsed.
    for (TableViewCell* cell : std::vector<TableViewCell*>(m_cellsUsed)) recycle(cell);
    m_cellsUsed.clear();
    m_cellCount = 0;
    if (m_dataSource) {
        long count = m_dataSource->numberOfCellsInTableView(this);
        if (count < 0) Log::writef(LogLevel::Warn, "TableView: negative cell count %ld taken as 0", count);
        m_cellCount = std::max(count, 0L);
    }
    updateOffsets();
    Size view = getContentSize();
    float total = m_offsets.back();
    setInnerContainerSize(vertical() ? Size(view.width, total) : Size(total, view.height));
    if (vertical()) {
        jumpToTop();
    } else {
        jumpToLeft();
    }
    m_refreshing = false;
    // Called explicitly, since a position that did not change raises no onScrolled.
    refreshCells();
}

Rect TableView::rectForIndex(long idx) const {
    if (idx < 0 || idx >= m_cellCount) return {};
    float start = m_offsets[static_cast<std::size_t>(idx)];
    float length = m_offsets[static_cast<std::size_t>(idx) + 1] - start;
    Size inner = getInnerContainerSize();
    if (!vertical()) return {start, 0, length, inner.height};
    if (m_fillOrder == VerticalFillOrder::BottomUp) return {0, start, inner.width, length};
    // Offsets count from the top but node space from the bottom: with an inner height of 150, a
    // row starting at 40 and 60 long stands at y = 50. Measuring from the inner height keeps short
    // content at the top.
    return {0, inner.height - start - length, inner.width, length};
}

long TableView::indexAtOffset(float offset) const {
    // For offsets 0, 40, 100, 150, an offset of 40 finds 100 and steps back to row 1. Offsets
    // before the first row or past the last are clamped to those rows.
    auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset);
    long idx = static_cast<long>(it - m_offsets.begin()) - 1;
    return std::clamp(idx, 0L, std::max(m_cellCount - 1, 0L));
}

void TableView::refreshCells() {
    if (m_refreshing || !m_dataSource) return;
    m_refreshing = true;
    // This empty range recycles all cells and shows none when there are no rows.
    long first = 0, last = -1;
    if (m_cellCount > 0) {
        Size view = getContentSize();
        Size inner = getInnerContainerSize();
        Vec2 position = getInnerContainerPosition();
        float start = 0, length = 0;
        if (!vertical()) {
            start = -position.x;
            length = view.width;
        } else if (m_fillOrder == VerticalFillOrder::BottomUp) {
            start = -position.y;
            length = view.height;
        } else {
            // The distance from the content's top to the view's top: inner height 150, y = -50 and
            // view height 100 give 0.
            start = inner.height + position.y - view.height;
            length = view.height;
        }
        first = indexAtOffset(start);
        // A row that starts exactly at the far edge is not in view.
        last = indexAtOffset(std::nextafter(start + length, start));
    }
    // Recycling comes before showing, so the cells freed here can be dequeued for the new rows in
    // the same pass.
    for (TableViewCell* cell : std::vector<TableViewCell*>(m_cellsUsed)) {
        if (cell->getIdx() < first || cell->getIdx() > last) recycle(cell);
    }
    for (long idx = first; idx <= last; ++idx) {
        if (!cellAtIndex(idx)) showCell(idx);
    }
    m_refreshing = false;
}

void TableView::recycle(TableViewCell* cell) {
    auto it = std::find(m_cellsUsed.begin(), m_cellsUsed.end(), cell);
    if (it == m_cellsUsed.end()) return;
    m_cellsUsed.erase(it);
    // The delegate hears of both the unhighlight and the recycling while the cell still has its
    // row index and its parent.
    if (m_touchedCell == cell) unhighlight();
    if (m_delegate) m_delegate->tableCellWillRecycle(this, cell);
    getInnerContainer()->removeChild(cell, true);
    cell->reset();
    // Repeated here because an override of reset need not call the base version.
    cell->setIdx(-1);
    m_cellsFreed.push_back(cell);  // keeps the reference m_cellsUsed had
}

TableViewCell* TableView::dequeueCell() {
    if (m_cellsFreed.empty()) return nullptr;
    TableViewCell* cell = m_cellsFreed.front();
    m_cellsFreed.pop_front();
    // The queue's reference goes to the pool; showCell retains the cell again.
    cell->autorelease();
    return cell;
}

TableViewCell* TableView::cellAtIndex(long idx) const {
    // Relies on m_cellsUsed being sorted by index, so the index of a shown cell must not be
    // changed from outside.
    auto it = std::lower_bound(m_cellsUsed.begin(), m_cellsUsed.end(), idx,
                               [](const TableViewCell* cell, long value) { return cell->getIdx() < value; });
    return it != m_cellsUsed.end() && (*it)->getIdx() == idx ? *it : nullptr;
}

void TableView::showCell(long idx) {
    TableViewCell* cell = m_dataSource->tableCellAtIndex(this, idx);
    if (!cell) {
        Log::writef(LogLevel::Warn, "TableView: the data source gave no cell for row %ld", idx);
        return;
    }
    // Taking the cell twice would overwrite its index and break the order of the list.
    if (std::find(m_cellsUsed.begin(), m_cellsUsed.end(), cell) != m_cellsUsed.end()) {
        Log::writef(LogLevel::Warn, "TableView: the cell for row %ld already shows another row; refused",
                    idx);
        return;
    }
    cell->setIdx(idx);
    // With the anchor at the corner, the position equals the origin of the row's rectangle.
    cell->setAnchorPoint({0, 0});
    cell->setPosition(rectForIndex(idx).origin);
    if (cell->getParent() != getInnerContainer()) {
        if (cell->getParent()) cell->removeFromParentAndCleanup(false);
        getInnerContainer()->addChild(cell);
    }
    // The reference held by m_cellsUsed, passed to the queue in recycle or released in the
    // destructor.
    cell->retain();
    auto it = std::lower_bound(m_cellsUsed.begin(), m_cellsUsed.end(), idx,
                               [](const TableViewCell* used, long value) { return used->getIdx() < value; });
    m_cellsUsed.insert(it, cell);
}

void TableView::updateCellAtIndex(long idx) {
    if (idx < 0 || idx >= m_cellCount) return;
    // The old cell joins the queue first, so the data source can receive it back for the same row.
    if (TableViewCell* cell = cellAtIndex(idx)) recycle(cell);
    showCell(idx);
}

void TableView::onScrolled() {
    // Refreshed first, so outside a reload the delegate finds the cells that match the new
    // position.
    refreshCells();
    if (m_delegate) m_delegate->scrollViewDidScroll(this);
}

void TableView::onContentSizeChanged() {
    ScrollView::onContentSizeChanged();
    // The inner container may have grown to the view, which moves every row.
    for (TableViewCell* cell : m_cellsUsed) cell->setPosition(rectForIndex(cell->getIdx()).origin);
    // A changed view can uncover or hide rows even if the container did not move.
    refreshCells();
}

TableViewCell* TableView::cellAtWorldPoint(const Vec2& point) const {
    // Rows straddling an edge reach beyond the view; this test excludes their hidden part.
    if (!hitTest(point)) return nullptr;
    Vec2 local = getInnerContainer()->convertToNodeSpace(point);
    for (TableViewCell* cell : m_cellsUsed) {
        if (rectForIndex(cell->getIdx()).containsPoint(local)) return cell;
    }
    return nullptr;
}

void TableView::unhighlight() {
    TableViewCell* cell = m_touchedCell;
    // Cleared before the call, so a delegate that recycles the cell in response does not trigger a
    // second unhighlight.
    m_touchedCell = nullptr;
    if (cell && m_delegate) m_delegate->tableCellUnhighlight(this, cell);
}

bool TableView::onTouchBegan(Touch* touch, Event* event) {
    if (!ScrollView::onTouchBegan(touch, event)) return false;
    m_touchedCell = cellAtWorldPoint(touch->getLocation());
    if (m_touchedCell && m_delegate) m_delegate->tableCellHighlight(this, m_touchedCell);
    return true;
}

void TableView::onTouchMoved(Touch* touch, Event* event) {
    ScrollView::onTouchMoved(touch, event);
    // Also drops m_touchedCell, so a touch that became a drag has no cell left to tap.
    if (isDragging() && m_touchedCell) unhighlight();
}

void TableView::onTouchEnded(Touch* touch, Event* event) {
    ScrollView::onTouchEnded(touch, event);
    // Read after the base handler, whose callbacks may recycle the cell and clear the pointer.
    TableViewCell* cell = m_touchedCell;
    if (!cell) return;
    unhighlight();
    if (!wasDragged() && cellAtWorldPoint(touch->getLocation()) == cell && m_delegate) {
        // Holds the cell through the call, even if the delegate reloads the table from it.
        RefPtr<TableViewCell> keep(cell);
        m_delegate->tableCellTouched(this, cell);
    }
}

void TableView::onTouchCancelled(Touch* touch, Event* event) {
    ScrollView::onTouchCancelled(touch, event);
    unhighlight();
}

}  // namespace engine
