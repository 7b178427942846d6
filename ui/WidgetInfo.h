// Widget template records: what a skin file says about one widget (type, name, z-order, user
// information, button-action bindings, properties, scripted actions, children) plus the creation
// attributes of its type. The widget manager instantiates nodes from them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Color.h"
#include "engine/Geometry.h"
#include "ui/Utility.h"
#include "ui/ZWActionInfo.h"

struct stringKeyValue {
    std::string key;
    std::string value;
};

// An image reference: a file alone, or "file:x y w h" selecting a rectangle of it.
struct TextureInfo {
    std::string file;
    engine::Rect rect;
    bool useRect = false;
};

// Reads a texture reference. A text with more than one ":" is refused (logged " paseTextureInfo Error"),
// giving an empty reference.
TextureInfo parseTextureInfo(std::string_view text);

class WidgetInfo {
public:
    WidgetInfo() = default;
    WidgetInfo& operator=(const WidgetInfo&) = delete;
    virtual ~WidgetInfo() = default;

    // A copy of this record of the same type, without children (a record owns its children, so a copy
    // cannot share them); the scripted actions are shared.
    virtual std::unique_ptr<WidgetInfo> copyNode() const;
    // copyNode() with deep copies of every child.
    std::unique_ptr<WidgetInfo> copyAll() const;

    // This record and all its descendants, counted up to limit at most (so counting a huge tree to
    // compare it with a small remainder stays cheap).
    size_t recordCount(size_t limit = SIZE_MAX) const;
    // The levels of this record's tree: 1 without children.
    size_t nestingDepth() const;

    // Reads the creation attributes of the type from the element that creates the record.
    virtual void readAttributes(const utility::AttributeDict& /*dict*/) {}

    std::string name;
    std::string type;
    int order = 0;
    // A repeated key keeps its first value.
    std::map<std::string, std::string, std::less<>> userInfo;
    std::vector<stringKeyValue> buttonActions;
    std::vector<stringKeyValue> properties;
    std::vector<std::unique_ptr<WidgetInfo>> children;
    // Shared with every copy of the template (WidgetSkinChild), so that each record is freed exactly once
    // when its last template goes.
    std::vector<std::shared_ptr<const ZWActionInfo>> actions;

    // The first scripted action named actionName in this record's trees (depth first), or null.
    const ZWActionInfo* findAction(std::string_view actionName) const;

protected:
    // Copies everything but the children.
    WidgetInfo(const WidgetInfo& other);
};

// Records of the widget types; copyNode keeps the dynamic type.
template <class Derived>
class WidgetInfoOf : public WidgetInfo {
public:
    std::unique_ptr<WidgetInfo> copyNode() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

class WidgetNode : public WidgetInfoOf<WidgetNode> {};
class WidgetNodeUI : public WidgetInfoOf<WidgetNodeUI> {};

class WidgetImagic : public WidgetInfoOf<WidgetImagic> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    TextureInfo texture;
    bool usePixWidth = false;
};

class WidgetTxt : public WidgetInfoOf<WidgetTxt> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string text;
    std::string fontName;
    int fontSize = 0;
    // Not read from the file: a plain text has no box until a property gives one.
    engine::Size dimensions;
};

class WidgetColorTxt : public WidgetInfoOf<WidgetColorTxt> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string fontName;
    int fontSize = 0;
    engine::Size dimensions;
};

class WidgetTxtAtlas : public WidgetInfoOf<WidgetTxtAtlas> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string text;
    std::string texture;
    int width = 0;
    int height = 0;
    int startChar = 0;
    bool actionNum = false;
};

class WidgetEdit : public WidgetInfoOf<WidgetEdit> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string backTexture;
    std::string text;
    std::string fontName;
    int fontSize = 0;
    engine::Size size;
};

class WidgetButton : public WidgetInfoOf<WidgetButton> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string normalTexture;
    // A file, or "AutoPress" / "ActionPress".
    std::string pressTexture;
    std::string disableTexture;
    bool useViewMenu = false;
    std::string text;
    std::string fontName;
    int fontSize = 0;
};

class WidgetCheckBox : public WidgetInfoOf<WidgetCheckBox> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string unSelectTexture;
    std::string selectTexture;
};

class WidgetSelectBox : public WidgetInfoOf<WidgetSelectBox> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string unSelectTexture;
    std::string selectTexture;
    // No attribute sets it; kept for the node's initial state.
    bool flag = false;
};

class WidgetProgressBar : public WidgetInfoOf<WidgetProgressBar> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string backTexture;
    std::string barTexture;
    std::string text;
    std::string fontName;
    int fontSize = 0;
};

class WidgetProgressTimer : public WidgetInfoOf<WidgetProgressTimer> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string texture;
};

class WidgetSider : public WidgetInfoOf<WidgetSider> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string normalTexture;
    std::string pressTexture;
    std::string disableTexture;
    float maxValue = 0;
    float maxPosY = 0;
    bool moveByX = false;
};

class Widget9Sprite : public WidgetInfoOf<Widget9Sprite> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string backTexture;
    engine::Size size;
    engine::Rect insetsRect;
};

class WidgetList : public WidgetInfoOf<WidgetList> {};

class WidgetAnimation : public WidgetInfoOf<WidgetAnimation> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    std::string plistFile;
    std::string imgFile;
};

class WidgetPanle : public WidgetInfoOf<WidgetPanle> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    engine::Size size;
    engine::Color3B color;
};

class WidgetSwitch_Button : public WidgetInfoOf<WidgetSwitch_Button> {};
class WidgetLayout : public WidgetInfoOf<WidgetLayout> {};

class WidgetClipper : public WidgetInfoOf<WidgetClipper> {
public:
    void readAttributes(const utility::AttributeDict& dict) override;
    engine::Size size;
};

// A new record of the widget type named type (the element name), with type set; null for other names.
std::unique_ptr<WidgetInfo> createWidgetInfo(std::string_view type);

// Whether type is the element name of a widget type.
bool isWidgetType(std::string_view type);

// Whether the widget manager creates a node for the type (one type exists only as a record).
bool widgetTypeCreatesNode(std::string_view type);
