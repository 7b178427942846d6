// List view item layout.
#include "engine/widgets/ListView.h"

#include <algorithm>

namespace engine {

// Lines its items up inside the scroll view's inner container, top to bottom or left to right.
// m_items holds their order and a reference of its own to each item, besides the child list.
// Changes to items, margin, gravity, direction or size only set m_dirty; the next update calls
// refreshView before ScrollView::update, so several changes in one frame cost one layout.
ListView* ListView::create() {
    auto* view = new ListView();
    view->autorelease();
    return view;
}

ListView::ListView() = default;

ListView::~ListView() {
    for (Widget* item : m_items) item->release();
}

void ListView::pushBackCustomItem(Widget* item) {
    insertCustomItem(item, m_items.size());
}

void ListView::insertCustomItem(Widget* item, std::size_t index) {
    // An item that already has a parent is refused, which also keeps the same item from being
    // listed twice.
    if (!item || item->getParent()) return;
    item->retain();
    // An index past the end is clamped, so index 9 in a list of 3 appends.
    m_items.insert(m_items.begin() + static_cast<long>(std::min(index, m_items.size())), item);
    addChild(item);
    m_dirty = true;
}

void ListView::removeItem(std::size_t index) {
    if (index >= m_items.size()) return;
    Widget* item = m_items[index];
    m_items.erase(m_items.begin() + static_cast<long>(index));
    removeChild(item);
    // Released last, because the list's reference keeps the item valid through removeChild.
    item->release();
    m_dirty = true;
}

void ListView::removeLastItem() {
    if (!m_items.empty()) removeItem(m_items.size() - 1);
}

void ListView::removeAllItems() {
    while (!m_items.empty()) removeLastItem();
}

Widget* ListView::getItem(std::size_t index) const {
    return index < m_items.size() ? m_items[index] : nullptr;
}

long ListView::getIndex(const Widget* item) const {
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<long>(it - m_items.begin());
}

void ListView::setGravity(Gravity gravity) {
    m_gravity = gravity;
    m_dirty = true;
}

void ListView::setItemsMargin(float margin) {
    m_margin = margin;
    m_dirty = true;
}

void ListView::setDirection(Direction direction) {
    // A list runs one way only.
    ScrollView::setDirection(direction == Direction::Horizontal ? Direction::Horizontal
                                                                : Direction::Vertical);
    m_dirty = true;
}

void ListView::onContentSizeChanged() {
    ScrollView::onContentSizeChanged();
    m_dirty = true;
}

void ListView::update(float dt) {
    if (m_dirty) refreshView();
    ScrollView::update(dt);
}

void ListView::refreshView() {
    m_dirty = false;
    Size view = getContentSize();
    bool vertical = getDirection() != Direction::Horizontal;
    float length = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Size size = m_items[i]->getBoundingBox().size;
        // The margin counts only between items: three items of 50 with a margin of 10 add up to
        // 170.
        length += (vertical ? size.height : size.width) + (i ? m_margin : 0);
    }
    // The container is at least as long as the view, so a short list still begins at the top or
    // left edge.
    Size inner = vertical ? Size(view.width, std::max(length, view.height))
                          : Size(std::max(length, view.width), view.height);
    setInnerContainerSize(inner);
    // Items are placed by the size the scroll view reports back, not by the one requested.
    inner = getInnerContainerSize();
    // y grows upwards, so a vertical list starts at the top edge and the cursor moves down.
    float cursor = vertical ? inner.height : 0;
    for (Widget* item : m_items) {
        Size size = item->getBoundingBox().size;
        Vec2 anchor = item->getAnchorPoint();
        float scaledAnchorX = anchor.x * size.width, scaledAnchorY = anchor.y * size.height;
        Vec2 position;
        if (vertical) {
            // A gravity meant for the other direction falls through to 0, the left edge here and
            // the bottom edge in a horizontal list.
            float x = m_gravity == Gravity::Right              ? inner.width - size.width
                      : m_gravity == Gravity::CenterHorizontal ? (inner.width - size.width) / 2
                                                               : 0;
            // The anchor offset turns the item's lower left corner into its position. With an
            // inner height of 170, a first item 50 high and anchored at 0.5 lands at 170 - 50 + 25
            // = 145; a margin of 10 then leaves the cursor at 110.
            position = {x + scaledAnchorX, cursor - size.height + scaledAnchorY};
            cursor -= size.height + m_margin;
        } else {
            float y = m_gravity == Gravity::Top              ? inner.height - size.height
                      : m_gravity == Gravity::CenterVertical ? (inner.height - size.height) / 2
                                                             : 0;
            position = {cursor + scaledAnchorX, y + scaledAnchorY};
            cursor += size.width + m_margin;
        }
        item->setPosition(position);
    }
}

}  // namespace engine
