// Records of the scripted actions written inside widget templates: one record per action element, with
// the element's parameters parsed (fixed, random or user-information values, evaluated when the action
// starts). The skin reader builds them; the widget manager turns them into engine actions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Geometry.h"
#include "ui/Utility.h"

// The common part of every action: its name, kind (the element name), flags and the tree links. A record
// owns its child actions; the parent link is null for a top-level action.
class ZWActionInfo {
public:
    ZWActionInfo() = default;
    ZWActionInfo(const ZWActionInfo&) = delete;
    ZWActionInfo& operator=(const ZWActionInfo&) = delete;
    virtual ~ZWActionInfo() = default;

    // The first action named name in this tree (this record first, then the children depth first).
    const ZWActionInfo* find(std::string_view actionName) const;

    std::string name;
    std::string kind = "EmptyAction";
    bool saveAction = false;
    bool repeat = false;
    ZWActionInfo* parent = nullptr;
    std::vector<std::unique_ptr<ZWActionInfo>> children;
};

struct ZWActionWaiteTime : ZWActionInfo {
    RandFloat time;
};
struct ZWActionSetPos : ZWActionInfo {
    RandPos pos;
};
struct ZWActionRemoveSelf : ZWActionInfo {
    int parentTag = 0;
};
struct ZWActionSetVisible : ZWActionInfo {
    bool visible = false;
};
struct ZWActionStopAllAction : ZWActionInfo {};
struct ZWActionSetOder : ZWActionInfo {
    int order = 0;
};
struct ZWActionSplineTo : ZWActionInfo {
    RandFloat time;
    RandFloat tension;
    std::vector<RandPos> points;
};
struct ZWActionBizerTo : ZWActionInfo {
    RandFloat time;
    RandPos pos1;
    RandPos destPos;
};
struct ZWActionBizerBy : ZWActionInfo {
    RandFloat time;
    RandPos pos1;
    RandPos destPos;
};
struct ZWActionMoveTo : ZWActionInfo {
    RandFloat time;
    RandPos pos;
    bool destX = false;
    bool destY = false;
};
struct ZWActionMoveBy : ZWActionInfo {
    RandFloat time;
    RandPos pos;
};
struct ZWActionMoveToBySpd : ZWActionInfo {
    RandFloat moveSpeed;
    RandPos pos;
    bool destX = false;
    bool destY = false;
};
struct ZWActionGravity : ZWActionInfo {
    RandFloat time;
    RandFloat gravity;
};
struct ZWActionSetScale : ZWActionInfo {
    RandFloat scale;
};
struct ZWActionScaleTo : ZWActionInfo {
    RandFloat time;
    RandFloat scale;
};
struct ZWActionScaleXTo : ZWActionInfo {
    RandFloat time;
    RandFloat scaleX;
};
struct ZWActionScaleYTo : ZWActionInfo {
    RandFloat time;
    RandFloat scaleY;
};
struct ZWActionSetProgress : ZWActionInfo {
    RandFloat percent;
};
struct ZWActionProgressTo : ZWActionInfo {
    RandFloat time;
    RandFloat percent;
};
// Size is written like a point: x is the width, y the height.
struct ZWActionSetSize : ZWActionInfo {
    RandPos size;
};
struct ZWActionSizeTo : ZWActionInfo {
    RandFloat time;
    RandPos size;
};
struct ZWActionSetAple : ZWActionInfo {
    RandFloat aple;
};
struct ZWActionApleTo : ZWActionInfo {
    RandFloat time;
    RandFloat aple;
};
struct ZWActionSetRota : ZWActionInfo {
    RandFloat rota;
};
struct ZWActionRotaTo : ZWActionInfo {
    RandFloat time;
    RandFloat rota;
};
struct ZWActionRotaBy : ZWActionInfo {
    RandFloat time;
    RandFloat rota;
};
struct ZWActionCreateWidget : ZWActionInfo {
    std::string widgetName;
    bool rootNode = false;
    engine::Vec2 offsetPos;
};
struct ZWActionRunAnim : ZWActionInfo {
    std::string animName;
};
struct ZWActionPlaySound : ZWActionInfo {
    std::string soundName;
};
struct ZWActionSetTxt : ZWActionInfo {
    std::string txt;
};
struct ZWActionCallAction : ZWActionInfo {
    std::string otherNodeName;
    std::string selfActionName;
    std::string otherActionName;
    std::string actionParentName;
};
struct ZWActionCallButton : ZWActionInfo {
    std::string buttonName;
};
struct ZWActionSetImage : ZWActionInfo {
    UserString imageFile;
};

// Whether name is the element name of an action kind.
bool isActionElement(std::string_view name);

// The record of the action element name with its attributes read (Name, SaveAction, Repeat and the kind's
// own); null when name is not an action kind. The record has no parent and no children yet.
std::unique_ptr<ZWActionInfo> createActionInfo(std::string_view name, const utility::AttributeDict& dict);
