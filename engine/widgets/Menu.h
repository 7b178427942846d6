// Menus of items: a menu claims a touch that begins on one of its enabled, visible items (unless it sits
// inside a disabled widget), tracks the item under the finger and activates it on release inside. The
// touch handlers are virtual so a control such as a slider can derive from the menu and move its item
// instead. Image items show normal, pressed (selected) and disabled images.
#pragma once

#include <functional>
#include <string>

#include "engine/render/Sprite.h"
#include "engine/scene/Event.h"
#include "engine/scene/Scene.h"

namespace engine {

class MenuItem : public Node {
public:
    using Callback = std::function<void(Ref* sender)>;

    static MenuItem* create(Callback callback = {});

    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool isSelected() const { return m_selected; }
    virtual void selected() { m_selected = true; }
    virtual void unselected() { m_selected = false; }
    // Runs the callback when enabled.
    virtual void activate();
    void setCallback(Callback callback) { m_callback = std::move(callback); }

    // The item's box in world space (edges included).
    bool containsWorldPoint(const Vec2& point) const { return hitTest(point); }

protected:
    MenuItem();

private:
    bool m_enabled = true;
    bool m_selected = false;
    Callback m_callback;
};

// An item of three images (nodes): normal, selected and disabled; a missing selected or disabled image
// shows the normal one.
class MenuItemSprite : public MenuItem {
public:
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr,
                                  Callback callback = {});

    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);
    Node* getNormalImage() const { return m_normal; }
    Node* getSelectedImage() const { return m_selectedImage; }
    Node* getDisabledImage() const { return m_disabled; }
    // The image shown now.
    Node* getDisplayedImage() const;

    void setEnabled(bool enabled) override;
    void selected() override;
    void unselected() override;

protected:
    MenuItemSprite() = default;

private:
    void replace(Node*& slot, Node* image);
    void updateImages();

    Node* m_normal = nullptr;
    Node* m_selectedImage = nullptr;
    Node* m_disabled = nullptr;
};

// A three-state item from image files (empty names: none). nullptr (logged) when the normal image
// cannot be loaded.
class MenuItemImage : public MenuItemSprite {
public:
    static MenuItemImage* create(const std::string& normal, const std::string& selected,
                                 const std::string& disabled = {}, Callback callback = {});

protected:
    MenuItemImage() = default;
};

class Menu : public Layer {
public:
    static Menu* create();
    static Menu* createWithItem(MenuItem* item);

    void addItem(MenuItem* item) { addChild(item); }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setSwallowTouches(bool swallow);
    // Lays the items out in a column (or row) centred on the menu's origin, padding apart.
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontallyWithPadding(float padding);

    // The enabled, visible item under a world point, nullptr when none.
    MenuItem* getItemForTouch(const Touch& touch) const;
    MenuItem* getSelectedItem() const { return m_selectedItem; }

    void onEnter() override;
    void onExit() override;

protected:
    Menu();
    ~Menu() override;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

    // Selection changes (the item is retained while selected).
    void selectItem(MenuItem* item);

private:
    bool m_enabled = true;
    bool m_swallow = true;
    bool m_tracking = false;
    MenuItem* m_selectedItem = nullptr;
    EventListenerTouchOneByOne* m_listener = nullptr;
};

}  // namespace engine
