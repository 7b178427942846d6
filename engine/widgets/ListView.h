// The list view: a scroll view whose items (widgets) are laid out one after another along its direction,
// margin apart, from the top (vertical) or the left (horizontal), and aligned across by the gravity. The
// layout is redone on the next update after a change, or at once by refreshView().
#pragma once

#include <vector>

#include "engine/widgets/ScrollView.h"

namespace engine {

class ListView : public ScrollView {
public:
    // Across the direction: Left, Right, CenterHorizontal for vertical lists; Top, Bottom, CenterVertical
    // for horizontal ones.
    enum class Gravity { Left = 0, Right = 1, CenterHorizontal = 2, Top = 3, Bottom = 4, CenterVertical = 5 };

    static ListView* create();

    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, std::size_t index);
    void removeItem(std::size_t index);
    void removeLastItem();
    void removeAllItems();
    Widget* getItem(std::size_t index) const;
    const std::vector<Widget*>& getItems() const { return m_items; }
    // The index of an item, or -1.
    long getIndex(const Widget* item) const;

    void setGravity(Gravity gravity);
    Gravity getGravity() const { return m_gravity; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return m_margin; }
    void setDirection(Direction direction);

    // Lays the items out now.
    void refreshView();

    void update(float dt) override;

protected:
    ListView();
    ~ListView() override;
    void onContentSizeChanged() override;

private:
    std::vector<Widget*> m_items;  // retained
    Gravity m_gravity = Gravity::CenterHorizontal;
    float m_margin = 0;
    bool m_dirty = false;
};

}  // namespace engine
