// Widget template records: copies, creation attributes, the type table.
#include "ui/WidgetInfo.h"

#include <algorithm>

#include "engine/Log.h"

using utility::valueForBool;
using utility::valueForFloat;
using utility::valueForInt;
using utility::valueForKey;
using utility::valueForRect;
using utility::valueForSize;

// Splits on ":", so a file name cannot itself contain a colon. "a.png" gives only the file;
// "a.png:" followed by a rectangle also gives rect and sets useRect, which tells a real rectangle
// from the default one. Three or more parts are logged and yield a default record, while a split
// without parts yields the same record silently.
TextureInfo parseTextureInfo(std::string_view text) {
    TextureInfo info;
    std::vector<std::string> parts = utility::split(text, ":");
    if (parts.size() == 1) {
        info.file = parts[0];
    } else if (parts.size() == 2) {
        info.file = parts[0];
        info.rect = utility::parseRect(parts[1]);
        info.useRect = true;
    } else if (!parts.empty()) {
        // The precision argument is needed because a string_view need not end in a null character.
        engine::Log::writef(engine::LogLevel::Warn, "%.*s paseTextureInfo Error", int(text.size()),
                            text.data());
    }
    return info;
}

// Leaves out children, so a copy starts without any; copyAll adds them itself. A field added to
// WidgetInfo must be added to this list too, or copies will silently lose it.
WidgetInfo::WidgetInfo(const WidgetInfo& other)
    : name(other.name),
      type(other.type),
      order(other.order),
      userInfo(other.userInfo),
      buttonActions(other.buttonActions),
      properties(other.properties),
      actions(other.actions) {}

// Builds a plain WidgetInfo whatever the derived type of this record: type still holds the
// original type name, but the fields filled by a derived readAttributes do not come along.
std::unique_ptr<WidgetInfo> WidgetInfo::copyNode() const {
    return std::unique_ptr<WidgetInfo>(new WidgetInfo(*this));
}

// Copies this record first, then each subtree recursively in child order. The new tree owns its
// own child records, so adding or removing children in it leaves the source tree alone.
std::unique_ptr<WidgetInfo> WidgetInfo::copyAll() const {
    std::unique_ptr<WidgetInfo> copy = copyNode();
    copy->children.reserve(children.size());
    for (const auto& child : children) copy->children.push_back(child->copyAll());
    return copy;
}

// Counts this record and its descendants but stops once limit is reached, so a huge tree is not
// walked in full. With limit 3 and five leaf children the count goes 1, 2, 3 and stops: a result
// equal to limit means "at least that many". A limit of 0 still gives 1.
size_t WidgetInfo::recordCount(size_t limit) const {
    size_t count = 1;
    for (const auto& child : children) {
        // This check also keeps limit - count below from wrapping round, since both are unsigned.
        if (count >= limit) break;
        count += child->recordCount(limit - count);
    }
    return count;
}

// A record without children has depth 1, and a root with a child and a grandchild has 3. Unlike
// recordCount it has no limit and recurses through the whole tree.
size_t WidgetInfo::nestingDepth() const {
    size_t deepest = 0;
    for (const auto& child : children) deepest = std::max(deepest, child->nestingDepth());
    return deepest + 1;
}

// Asks each action in stored order through its own find, so the first match wins when names
// repeat. Null when none matches.
const ZWActionInfo* WidgetInfo::findAction(std::string_view actionName) const {
    for (const auto& action : actions) {
        if (const ZWActionInfo* found = action->find(actionName)) return found;
    }
    return nullptr;
}

// The texture text goes through parseTextureInfo here, so it may carry a rectangle; the other
// records in this file keep their texture attributes as read.
void WidgetImagic::readAttributes(const utility::AttributeDict& dict) {
    texture = parseTextureInfo(valueForKey("TextureInfo", dict));
    usePixWidth = valueForBool("UsePixWidth", dict);
}

void WidgetTxt::readAttributes(const utility::AttributeDict& dict) {
    text = valueForKey("ShowTxt", dict);
    fontName = valueForKey("FontName", dict);
    fontSize = valueForInt("FontSize", dict);
}

// Reads no ShowTxt, unlike the other text records.
void WidgetColorTxt::readAttributes(const utility::AttributeDict& dict) {
    fontName = valueForKey("FontName", dict);
    fontSize = valueForInt("FontSize", dict);
    dimensions = valueForSize("Dimensions", dict);
}

void WidgetTxtAtlas::readAttributes(const utility::AttributeDict& dict) {
    text = valueForKey("ShowTxt", dict);
    texture = valueForKey("Texture", dict);
    width = valueForInt("Width", dict);
    height = valueForInt("Height", dict);
    startChar = valueForInt("StartChar", dict);
    actionNum = valueForBool("ActionNum", dict);
}

void WidgetEdit::readAttributes(const utility::AttributeDict& dict) {
    backTexture = valueForKey("BackTexture", dict);
    text = valueForKey("ShowTxt", dict);
    fontName = valueForKey("FontName", dict);
    fontSize = valueForInt("FontSize", dict);
    size = valueForSize("Size", dict);
}

void WidgetButton::readAttributes(const utility::AttributeDict& dict) {
    // The key must match the spelling used in the layout data; WidgetSider reads the same one, so
    // a change has to cover both and the data.
    normalTexture = valueForKey("NomalTexture", dict);
    pressTexture = valueForKey("PressTexture", dict);
    disableTexture = valueForKey("DisableTexture", dict);
    useViewMenu = valueForBool("UseViewMenu", dict);
    text = valueForKey("ShowTxt", dict);
    fontName = valueForKey("FontName", dict);
    fontSize = valueForInt("FontSize", dict);
}

void WidgetCheckBox::readAttributes(const utility::AttributeDict& dict) {
    unSelectTexture = valueForKey("UnSelectTexture", dict);
    selectTexture = valueForKey("SelectTexture", dict);
}

void WidgetSelectBox::readAttributes(const utility::AttributeDict& dict) {
    unSelectTexture = valueForKey("UnSelectTexture", dict);
    selectTexture = valueForKey("SelectTexture", dict);
}

void WidgetProgressBar::readAttributes(const utility::AttributeDict& dict) {
    backTexture = valueForKey("BackTexture", dict);
    barTexture = valueForKey("BarTexture", dict);
    text = valueForKey("ShowTxt", dict);
    fontName = valueForKey("FontName", dict);
    fontSize = valueForInt("FontSize", dict);
}

void WidgetProgressTimer::readAttributes(const utility::AttributeDict& dict) {
    texture = valueForKey("Texture", dict);
}

void WidgetSider::readAttributes(const utility::AttributeDict& dict) {
    normalTexture = valueForKey("NomalTexture", dict);
    pressTexture = valueForKey("PressTexture", dict);
    disableTexture = valueForKey("DisableTexture", dict);
    maxValue = valueForFloat("MaxValue", dict);
    maxPosY = valueForFloat("MaxPosY", dict);
    moveByX = valueForBool("MoveByX", dict);
}

void Widget9Sprite::readAttributes(const utility::AttributeDict& dict) {
    backTexture = valueForKey("BackTexture", dict);
    size = valueForSize("Size", dict);
    insetsRect = valueForRect("InsetsRect", dict);
}

void WidgetAnimation::readAttributes(const utility::AttributeDict& dict) {
    plistFile = valueForKey("PlistFile", dict);
    imgFile = valueForKey("ImgFile", dict);
}

void WidgetPanle::readAttributes(const utility::AttributeDict& dict) {
    size = valueForSize("Size", dict);
    color = utility::parseClampedColour(valueForKey("Color", dict));
}

void WidgetClipper::readAttributes(const utility::AttributeDict& dict) {
    size = valueForSize("Size", dict);
}

namespace {

// Gives every record type a creator of one common signature, so the table can hold plain function
// pointers. T must derive from WidgetInfo for the returned pointer to convert.
template <class T>
std::unique_ptr<WidgetInfo> make() {
    return std::make_unique<T>();
}

using Factory = std::unique_ptr<WidgetInfo> (*)();

// The table is built on the first call, so it is ready even for code that runs during static
// initialisation. std::less<> lets find and count take a string_view without building a
// std::string.
const std::map<std::string, Factory, std::less<>>& factories() {
    // A new record type needs an entry here; without one createWidgetInfo returns null and
    // isWidgetType is false for it.
    static const std::map<std::string, Factory, std::less<>> table = {
        {"WidgetNode", make<WidgetNode>},
        {"WidgetNodeUI", make<WidgetNodeUI>},
        {"WidgetImagic", make<WidgetImagic>},
        {"WidgetTxt", make<WidgetTxt>},
        {"WidgetColorTxt", make<WidgetColorTxt>},
        {"WidgetTxtAtlas", make<WidgetTxtAtlas>},
        {"WidgetEdit", make<WidgetEdit>},
        {"WidgetButton", make<WidgetButton>},
        {"WidgetCheckBox", make<WidgetCheckBox>},
        {"WidgetSelectBox", make<WidgetSelectBox>},
        {"WidgetProgressBar", make<WidgetProgressBar>},
        {"WidgetProgressTimer", make<WidgetProgressTimer>},
        {"WidgetSider", make<WidgetSider>},
        {"Widget9Sprite", make<Widget9Sprite>},
        {"WidgetList", make<WidgetList>},
        {"WidgetAnimation", make<WidgetAnimation>},
        {"WidgetPanle", make<WidgetPanle>},
        {"WidgetSwitch_Button", make<WidgetSwitch_Button>},
        {"WidgetLayout", make<WidgetLayout>},
        {"WidgetClipper", make<WidgetClipper>},
    };
    return table;
}

}  // namespace

// Null for an unknown type name, matched exactly and with case. The record comes back without its
// attributes, which readAttributes fills from a dictionary.
std::unique_ptr<WidgetInfo> createWidgetInfo(std::string_view type) {
    auto factory = factories().find(type);
    if (factory == factories().end()) return nullptr;
    std::unique_ptr<WidgetInfo> record = factory->second();
    // The creators do not receive the name, so it is stored here.
    record->type = std::string(type);
    return record;
}

bool isWidgetType(std::string_view type) {
    return factories().count(type) != 0;
}

// True for every other string, including unknown type names; isWidgetType is the test for those.
bool widgetTypeCreatesNode(std::string_view type) {
    return type != "WidgetSwitch_Button";
}
