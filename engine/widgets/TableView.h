// The table view: a scroll view that shows rows (cells) made on demand by its data source, only those
// in view plus the rows straddling the edges; rows that leave the view are recycled into a queue from
// which the data source takes them again (dequeueCell). Vertical tables are filled top down (row 0 at
// the top), horizontal ones left to right. A touch that was not dragged beyond the drag threshold and
// ends on a row is a tap: the delegate's cellTouched.
#pragma once

#include <deque>
#include <vector>

#include "engine/widgets/ScrollView.h"

namespace engine {

class TableView;

class TableViewCell : public Node {
public:
    static TableViewCell* create();
    // The row shown, -1 while queued for reuse.
    long getIdx() const { return m_idx; }
    void setIdx(long idx) { m_idx = idx; }
    // Called when the cell leaves the view; subclasses drop row-specific state.
    virtual void reset() { m_idx = -1; }

protected:
    TableViewCell() = default;

private:
    long m_idx = -1;
};

// The data source, not owned. Sizes are in points; a row's size must not change before reloadData.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfCellsInTableView(TableView* table) = 0;
    // The size of one row; the default asks cellSizeForTable.
    virtual Size tableCellSizeForIndex(TableView* table, long idx);
    virtual Size cellSizeForTable(TableView*) { return {}; }
    // The cell for a row: dequeueCell() or a new one (autoreleased), filled for idx.
    virtual TableViewCell* tableCellAtIndex(TableView* table, long idx) = 0;
};

// The delegate, not owned; every event has an empty default body.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual void tableCellTouched(TableView*, TableViewCell*) {}
    virtual void tableCellHighlight(TableView*, TableViewCell*) {}
    virtual void tableCellUnhighlight(TableView*, TableViewCell*) {}
    virtual void tableCellWillRecycle(TableView*, TableViewCell*) {}
    virtual void scrollViewDidScroll(TableView*) {}
};

class TableView : public ScrollView {
public:
    enum class VerticalFillOrder { TopDown, BottomUp };

    static TableView* create(TableViewDataSource* dataSource, const Size& viewSize);

    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    TableViewDataSource* getDataSource() const { return m_dataSource; }
    void setDelegate(TableViewDelegate* delegate) { m_delegate = delegate; }
    TableViewDelegate* getDelegate() const { return m_delegate; }
    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return m_fillOrder; }

    // Asks the data source again for the count and sizes, recycles every cell and shows the top.
    void reloadData();
    // Refills one visible row.
    void updateCellAtIndex(long idx);
    // A queued cell for reuse (the caller refills it), nullptr when none is queued.
    TableViewCell* dequeueCell();
    // The cell showing row idx, nullptr when that row is not in view.
    TableViewCell* cellAtIndex(long idx) const;
    long getCellCount() const { return m_cellCount; }
    // Rows being shown now, in row order.
    const std::vector<TableViewCell*>& getUsedCells() const { return m_cellsUsed; }
    std::size_t getFreeCellCount() const { return m_cellsFreed.size(); }
    // The row's rectangle in the inner container.
    Rect rectForIndex(long idx) const;

protected:
    TableView();
    ~TableView() override;
    void onScrolled() override;
    void onContentSizeChanged() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

private:
    bool vertical() const { return getDirection() != Direction::Horizontal; }
    void updateOffsets();
    // The first row whose far edge lies beyond offset (along the fill direction).
    long indexAtOffset(float offset) const;
    void refreshCells();
    void recycle(TableViewCell* cell);
    void showCell(long idx);
    TableViewCell* cellAtWorldPoint(const Vec2& point) const;
    void unhighlight();

    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_delegate = nullptr;
    VerticalFillOrder m_fillOrder = VerticalFillOrder::TopDown;
    long m_cellCount = 0;
    std::vector<float> m_offsets;  // m_offsets[i]: the start of row i from the top (left); size count + 1
    std::vector<TableViewCell*> m_cellsUsed;  // retained, sorted by row
    std::deque<TableViewCell*> m_cellsFreed;  // retained
    TableViewCell* m_touchedCell = nullptr;   // not retained; cleared when recycled
    bool m_refreshing = false;
};

}  // namespace engine
