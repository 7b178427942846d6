// The widget page of the engine sampler.
#include "engine/widgets/WidgetPage.h"

#include <algorithm>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/audio/AudioEngine.h"
#include "engine/render/Label.h"
#include "engine/scene/Actions.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/ClippingNode.h"
#include "engine/widgets/EditBox.h"
#include "engine/widgets/ListView.h"
#include "engine/widgets/MotionStreak.h"
#include "engine/widgets/ProgressTimer.h"
#include "engine/widgets/TableView.h"
#include "engine/widgets/WidgetAssets.h"

namespace engine {

namespace wa = widgetassets;

// Implements a slider on top of a menu and builds the sampler page that shows it beside the other
// widgets. The slider keeps a value from 0 to 1, places its handle from that value, and reports
// changes made by dragging. createWidgetPage() writes the assets and registers their directory
// first, because the widgets then load images by bare file name. The page layer serves as the
// table's data source and delegate and as the edit box's delegate, and most callbacks end in its
// status line.
MenuSlider* MenuSlider::create(MenuItem* handle, float trackLength) {
    if (!handle) return nullptr;
    auto* slider = new MenuSlider(handle, trackLength);
    slider->autorelease();
    return slider;
}

MenuSlider::MenuSlider(MenuItem* handle, float trackLength)
    : m_handle(handle), m_trackLength(std::max(trackLength, 1.0f)) {
    // The size must be set before setValue(), which takes the handle's height from it. The track
    // length is at least 1, so moveTo() never divides by zero.
    setContentSize({m_trackLength, handle->getContentSize().height});
    addItem(handle);
    setValue(0);
}

// Values outside 0 to 1 are clamped, and the change callback is not called from here. On a track
// of 200, the value 0.25 puts the handle at x = 50.
void MenuSlider::setValue(float value) {
    m_value = std::clamp(value, 0.0f, 1.0f);
    m_handle->setPosition(m_value * m_trackLength, getContentSize().height / 2);
}

// Compares values after clamping, so dragging on past either end gives no further callbacks. On a
// track of 200, a local x of -10 gives 0 and 230 gives 1.
void MenuSlider::moveTo(const Vec2& worldPoint) {
    float before = m_value;
    setValue(convertToNodeSpace(worldPoint).x / m_trackLength);
    if (m_value != before && m_changed) m_changed(m_value);
}

bool MenuSlider::onTouchBegan(Touch* touch, Event* event) {
    // The base menu decides whether the touch is claimed. The value stays put until the touch
    // moves or ends.
    if (!Menu::onTouchBegan(touch, event)) return false;
    m_dragging = true;
    return true;
}

void MenuSlider::onTouchMoved(Touch* touch, Event*) {
    if (m_dragging) moveTo(touch->getLocation());
}

// Releasing drops the handle where it is; the item's own callback is not a tap target here.
void MenuSlider::onTouchEnded(Touch* touch, Event* event) {
    if (m_dragging) moveTo(touch->getLocation());
    m_dragging = false;
    Menu::onTouchCancelled(touch, event);
}

// Keeps the value reached so far; a cancelled drag does not return to where it started.
void MenuSlider::onTouchCancelled(Touch* touch, Event* event) {
    m_dragging = false;
    Menu::onTouchCancelled(touch, event);
}

namespace {

// The page owns the table's data source and delegate.
class WidgetPageLayer : public Layer,
                        public TableViewDataSource,
                        public TableViewDelegate,
                        public EditBoxDelegate {
public:
    static WidgetPageLayer* create() {
        auto* layer = new WidgetPageLayer();
        layer->autorelease();
        return layer;
    }

    long numberOfCellsInTableView(TableView*) override { return 100; }
    Size cellSizeForTable(TableView*) override { return {220, 36}; }
    // Builds a cell only when the table has none to reuse. The label carries tag 2 so that it can
    // be found again in a reused cell, which still shows its former row until the text is set.
    // Index 0 reads "Row 1".
    TableViewCell* tableCellAtIndex(TableView* table, long idx) override {
        TableViewCell* cell = table->dequeueCell();
        Label* label = nullptr;
        if (!cell) {
            cell = TableViewCell::create();
            LayerColor* stripe = LayerColor::create(Color4B(60, 70, 90, 255), 216, 32);
            stripe->setPosition(2, 2);
            cell->addChild(stripe, 0, 1);
            label = Label::createWithSystemFont("", "", 18);
            label->setPosition(110, 18);
            cell->addChild(label, 1, 2);
        } else {
            label = dynamic_cast<Label*>(cell->getChildByTag(2));
        }
        if (label) label->setString("Row " + std::to_string(idx + 1));
        return cell;
    }
    void tableCellTouched(TableView*, TableViewCell* cell) override {
        status("row " + std::to_string(cell->getIdx() + 1) + " tapped");
    }
    void editBoxReturn(EditBox* box) override { status("entered: " + box->getText()); }

    void status(const std::string& text) {
        if (m_status) m_status->setString(text);
    }
    Label* m_status = nullptr;

private:
    WidgetPageLayer() = default;
};

Label* caption(Node* parent, const std::string& text, Vec2 position) {
    Label* label = Label::createWithSystemFont(text, "", 16);
    label->setAnchorPoint({0, 0.5f});
    label->setPosition(position);
    parent->addChild(label);
    return label;
}

}  // namespace

// Returns null when the assets cannot be written. The page is autoreleased, so the caller must add
// it to a parent or retain it.
Layer* createWidgetPage(const std::string& assetDirectory) {
    if (!wa::writeWidgetAssets(assetDirectory)) return nullptr;
    std::string base =
        assetDirectory.empty() || assetDirectory.back() == '/' ? assetDirectory : assetDirectory + "/";
    FileUtils::instance().addSearchPath(base);
    WidgetPageLayer* page = WidgetPageLayer::create();
    Size win = Director::instance().winSize();
    float top = win.height - 40;

    page->m_status = caption(page, "tap something", {40, 24});

    // Buttons.
    Button* plain = Button::create(wa::kButtonNormal, wa::kButtonPressed, wa::kButtonDisabled);
    plain->setTitleText("Press");
    plain->setTitleFontSize(18);
    plain->setPosition(90, top);
    // The page is captured as a plain pointer: the button is its child, and a retaining capture
    // would form a cycle that keeps both alive.
    plain->addTouchEventListener([page](Widget*, Widget::TouchEventType type) {
        if (type == Widget::TouchEventType::Ended) page->status("button pressed");
    });
    page->addChild(plain);
    Button* zoom = Button::create(wa::kButtonNormal);
    zoom->setTitleText("Zoom");
    zoom->setTitleFontSize(18);
    zoom->enableTitleOutline(Color4B(0, 0, 0, 255), 1);
    zoom->setPressedActionEnabled(true);
    zoom->setPressedTint({150, 150, 150});
    zoom->setPosition(200, top);
    page->addChild(zoom);
    Button* disabled = Button::create(wa::kButtonNormal);
    disabled->setTitleText("Off");
    // Two separate flags: setEnabled() stops the touches, setBright() changes the look.
    disabled->setEnabled(false);
    disabled->setBright(false);
    disabled->setPosition(310, top);
    page->addChild(disabled);
    Button* sound = Button::create(wa::kButtonNormal, wa::kButtonPressed);
    sound->setTitleText("Sound");
    sound->setTitleColor({255, 230, 120});
    sound->setPosition(420, top);
    // The sound is played by its path including the directory, while the images are named without
    // it.
    std::string click = base + wa::kClickSound;
    sound->addTouchEventListener([page, click](Widget*, Widget::TouchEventType type) {
        if (type != Widget::TouchEventType::Ended) return;
        int id = AudioEngine::instance().playEffect(click);
        page->status(id == AudioEngine::InvalidId ? "sound cannot play" : "sound " + std::to_string(id));
    });
    page->addChild(sound);

    // Check box.
    CheckBox* check = CheckBox::create(wa::kCheckBackground, wa::kCheckBackgroundPressed, wa::kCheckMark,
                                       wa::kCheckBackgroundDisabled, wa::kCheckMarkDisabled);
    check->setPosition(520, top);
    check->addEventListener([page](CheckBox*, CheckBox::EventType type) {
        page->status(type == CheckBox::EventType::Selected ? "checked" : "unchecked");
    });
    page->addChild(check);

    // Slider from a menu.
    if (MenuItemImage* handle = MenuItemImage::create(wa::kCheckBackground, wa::kCheckBackgroundPressed)) {
        LayerColor* track = LayerColor::create(Color4B(90, 90, 90, 255), 200, 6);
        // The track is 6 high, so lowering it by 3 centres it on the row's line at top.
        track->setPosition(580, top - 3);
        page->addChild(track);
        MenuSlider* slider = MenuSlider::create(handle, 200);
        // The handle sits at half the slider's height, so lowering the slider by that half brings
        // the handle's centre to top, in line with the track.
        slider->setPosition(580, top - handle->getContentSize().height / 2);
        slider->setValueChangedCallback(
            [page](float value) { page->status("slider " + std::to_string(static_cast<int>(value * 100))); });
        page->addChild(slider);
    }

    // Progress timers.
    float row = top - 110;
    for (ProgressTimer::Type type : {ProgressTimer::Type::Radial, ProgressTimer::Type::Bar}) {
        Sprite* square = Sprite::create(wa::kSquare);
        if (!square) continue;
        ProgressTimer* timer = ProgressTimer::create(square);
        timer->setType(type);
        if (type == ProgressTimer::Type::Bar) {
            // The midpoint at the left edge and a change rate along x only make the bar grow from
            // left to right at full height.
            timer->setMidpoint({0, 0.5f});
            timer->setBarChangeRate({1, 0});
        }
        timer->setPosition(type == ProgressTimer::Type::Radial ? 80 : 170, row);
        // Fills in 2 seconds and empties in 0.5, so a cycle lasts 2.5 seconds.
        timer->runAction(RepeatForever::create(
            Sequence::create({ProgressTo::create(2, 100), ProgressTo::create(0.5f, 0)})));
        page->addChild(timer);
    }

    // Nine-slice panel.
    if (Scale9Sprite* panel = Scale9Sprite::create(wa::kPanel, Rect(wa::kPanelCap, wa::kPanelCap, 24, 24))) {
        // The caps take 12 pixels on each side and keep their size, so the 24 x 24 centre
        // stretches to 196 x 86.
        panel->setPreferredSize({220, 110});
        panel->setPosition(340, row);
        page->addChild(panel);
    }

    // A turning square seen through a disc.
    if (Sprite* disc = Sprite::create(wa::kDisc)) {
        ClippingNode* clip = ClippingNode::create(disc);
        // The disc's texels have alpha 0 or 1, so a threshold of 0.5 separates them cleanly.
        clip->setAlphaThreshold(0.5f);
        clip->setPosition(520, row);
        if (Sprite* inside = Sprite::create(wa::kSquare)) {
            // Scaled to 83.2 wide, the square reaches at least 41.6 from its centre at every
            // angle, so it covers the disc of radius 30 throughout the turn.
            inside->setScale(1.3f);
            inside->runAction(RepeatForever::create(RotateBy::create(3, 360)));
            clip->addChild(inside);
        }
        page->addChild(clip);
    }

    // A streak that follows a circling dot.
    MotionStreak* streak = MotionStreak::create(0.6f, 2, 10, {120, 220, 255});
    streak->setPosition(650, row);
    // The four offsets add up to zero: (60, 40), (120, 0), (60, -40), then back to the start.
    // Without that the streak would drift further with each 2-second round.
    streak->runAction(RepeatForever::create(
        Sequence::create({MoveBy::create(0.5f, {60, 40}), MoveBy::create(0.5f, {60, -40}),
                          MoveBy::create(0.5f, {-60, -40}), MoveBy::create(0.5f, {-60, 40})})));
    page->addChild(streak);

    // List view of buttons.
    ListView* list = ListView::create();
    list->setContentSize({160, 260});
    list->setPosition(40, 60);
    list->setBackGroundColor({30, 40, 60});
    list->setBounceEnabled(true);
    // Twelve buttons 40 high with 11 gaps of 6 need 546 of height against a view of 260, so the
    // list has something to scroll.
    list->setItemsMargin(6);
    for (int i = 1; i <= 12; ++i) {
        Button* item = Button::create(wa::kButtonNormal, wa::kButtonPressed);
        item->setTitleText("Item " + std::to_string(i));
        // The number is captured by value, since i changes with each pass and is gone when a tap
        // arrives. A press that turns into a scroll ends as Canceled and leaves the status alone.
        item->addTouchEventListener([page, i](Widget*, Widget::TouchEventType type) {
            if (type == Widget::TouchEventType::Ended) page->status("item " + std::to_string(i));
        });
        list->pushBackCustomItem(item);
    }
    page->addChild(list);

    // Table view of 100 rows.
    TableView* table = TableView::create(page, {220, 260});
    table->setDelegate(page);
    table->setBounceEnabled(true);
    table->setPosition(230, 60);
    table->setBackGroundColor({20, 24, 34});
    page->addChild(table);

    // Edit box.
    if (Scale9Sprite* field = Scale9Sprite::create(wa::kPanel, Rect(wa::kPanelCap, wa::kPanelCap, 24, 24))) {
        // The same panel works as the field's background: at 260 x 44 the 12-pixel caps still
        // leave a centre of 236 x 20.
        EditBox* edit = EditBox::create({260, 44}, field);
        edit->setPlaceHolder("type here");
        edit->setFontColor({20, 20, 20});
        edit->setMaxLength(20);
        // Sends the return event to editBoxReturn(), which shows the entered text in the status
        // line.
        edit->setDelegate(page);
        edit->setPosition(620, 190);
        page->addChild(edit);
    }
    return page;
}

}  // namespace engine
