// Building action records from action elements.
#include "ui/ZWActionInfo.h"

#include <functional>
#include <map>

namespace {

using utility::AttributeDict;
using utility::valueForBool;
using utility::valueForInt;
using utility::valueForKey;
using utility::valueForPoint;
using utility::valueForRandFloat;
using utility::valueForRandPos;
using utility::valueForUserString;

using Builder = std::function<std::unique_ptr<ZWActionInfo>(const AttributeDict&)>;

template <class T>
std::unique_ptr<ZWActionInfo> make(const AttributeDict& dict, void (*read)(T&, const AttributeDict&)) {
    auto record = std::make_unique<T>();
    read(*record, dict);
    return record;
}

#define MJ_ACTION(KIND, RECORD, BODY)                                                            \
    {                                                                                             \
        KIND, [](const AttributeDict& dict) {                                                     \
            return make<RECORD>(dict, [](RECORD & r, const AttributeDict& d) { BODY; });          \
        }                                                                                         \
    }

const std::map<std::string, Builder, std::less<>>& builders() {
    // A table keeps the element name next to the attributes it reads.
    static const std::map<std::string, Builder, std::less<>> table = {
        MJ_ACTION("EmptyAction", ZWActionInfo, (void)r; (void)d),
        MJ_ACTION("WaiteTime", ZWActionWaiteTime, r.time = valueForRandFloat("Time", d)),
        MJ_ACTION("SetPos", ZWActionSetPos, r.pos = valueForRandPos("Pos", d)),
        MJ_ACTION("RemoveSelf", ZWActionRemoveSelf, r.parentTag = valueForInt("ParentTag", d)),
        MJ_ACTION("Visible", ZWActionSetVisible, r.visible = valueForBool("Visible", d)),
        MJ_ACTION("StopAllAction", ZWActionStopAllAction, (void)r; (void)d),
        MJ_ACTION("SetOder", ZWActionSetOder, r.order = valueForInt("Oder", d)),
        MJ_ACTION("SplineTo", ZWActionSplineTo,
                  r.time = valueForRandFloat("Time", d);
                  r.tension = valueForRandFloat("Tension", d);
                  for (size_t i = 0;; ++i) {
                      std::string key = "Pos" + std::to_string(i);
                      if (valueForKey(key, d).empty()) break;
                      r.points.push_back(valueForRandPos(key, d));
                  }),
        MJ_ACTION("BizerTo", ZWActionBizerTo,
                  r.time = valueForRandFloat("Time", d);
                  r.pos1 = valueForRandPos("Pos1", d); r.destPos = valueForRandPos("DestPos", d)),
        MJ_ACTION("BizerBy", ZWActionBizerBy,
                  r.time = valueForRandFloat("Time", d);
                  r.pos1 = valueForRandPos("Pos1", d); r.destPos = valueForRandPos("DestPos", d)),
        MJ_ACTION("MoveTo", ZWActionMoveTo,
                  r.time = valueForRandFloat("Time", d);
                  r.pos = valueForRandPos("Pos", d); r.destX = valueForBool("DestX", d);
                  r.destY = valueForBool("DestY", d)),
        MJ_ACTION("MoveBy", ZWActionMoveBy,
                  r.time = valueForRandFloat("Time", d);
                  r.pos = valueForRandPos("Pos", d)),
        MJ_ACTION("MoveToBySpd", ZWActionMoveToBySpd,
                  r.moveSpeed = valueForRandFloat("MoveSpd", d);
                  r.pos = valueForRandPos("Pos", d); r.destX = valueForBool("DestX", d);
                  r.destY = valueForBool("DestY", d)),
        MJ_ACTION("Gravity", ZWActionGravity,
                  r.time = valueForRandFloat("Time", d);
                  r.gravity = valueForRandFloat("Gravity", d)),
        MJ_ACTION("SetScale", ZWActionSetScale, r.scale = valueForRandFloat("Scale", d)),
        MJ_ACTION("ScaleTo", ZWActionScaleTo,
                  r.time = valueForRandFloat("Time", d);
                  r.scale = valueForRandFloat("Scale", d)),
        MJ_ACTION("ScaleXTo", ZWActionScaleXTo,
                  r.time = valueForRandFloat("Time", d);
                  r.scaleX = valueForRandFloat("ScaleX", d)),
        MJ_ACTION("ScaleYTo", ZWActionScaleYTo,
                  r.time = valueForRandFloat("Time", d);
                  r.scaleY = valueForRandFloat("ScaleY", d)),
        MJ_ACTION("SetProgress", ZWActionSetProgress, r.percent = valueForRandFloat("Percent", d)),
        MJ_ACTION("ProgressTo", ZWActionProgressTo,
                  r.time = valueForRandFloat("Time", d);
                  r.percent = valueForRandFloat("Percent", d)),
        MJ_ACTION("SetSize", ZWActionSetSize, r.size = valueForRandPos("Size", d)),
        MJ_ACTION("SizeTo", ZWActionSizeTo,
                  r.time = valueForRandFloat("Time", d);
                  r.size = valueForRandPos("Size", d)),
        MJ_ACTION("SetAple", ZWActionSetAple, r.aple = valueForRandFloat("Aple", d)),
        MJ_ACTION("ApleTo", ZWActionApleTo,
                  r.time = valueForRandFloat("Time", d);
                  r.aple = valueForRandFloat("Aple", d)),
        MJ_ACTION("SetRota", ZWActionSetRota, r.rota = valueForRandFloat("Rota", d)),
        MJ_ACTION("RotaTo", ZWActionRotaTo,
                  r.time = valueForRandFloat("Time", d);
                  r.rota = valueForRandFloat("Rota", d)),
        MJ_ACTION("RotaBy", ZWActionRotaBy,
                  r.time = valueForRandFloat("Time", d);
                  r.rota = valueForRandFloat("Rota", d)),
        MJ_ACTION("CreateWidget", ZWActionCreateWidget,
                  r.widgetName = valueForKey("WidgetName", d);
                  r.rootNode = valueForBool("RootNode", d); r.offsetPos = valueForPoint("OffectPos", d)),
        MJ_ACTION("RunAnim", ZWActionRunAnim, r.animName = valueForKey("AnimName", d)),
        MJ_ACTION("PlaySound", ZWActionPlaySound, r.soundName = valueForKey("SoundName", d)),
        MJ_ACTION("SetTxt", ZWActionSetTxt, r.txt = valueForKey("Txt", d)),
        MJ_ACTION("CallAction", ZWActionCallAction,
                  r.otherNodeName = valueForKey("OtherNodeName", d);
                  r.selfActionName = valueForKey("SelfActionName", d);
                  r.otherActionName = valueForKey("OtherActionName", d);
                  r.actionParentName = valueForKey("ActionParentName", d)),
        MJ_ACTION("CallButton", ZWActionCallButton, r.buttonName = valueForKey("ButtonName", d)),
        MJ_ACTION("SetImage", ZWActionSetImage, r.imageFile = valueForUserString("ImageFile", d)),
    };
    return table;
}

#undef MJ_ACTION

}  // namespace

const ZWActionInfo* ZWActionInfo::find(std::string_view actionName) const {
    if (name == actionName) return this;
    for (const auto& child : children) {
        if (const ZWActionInfo* found = child->find(actionName)) return found;
    }
    return nullptr;
}

bool isActionElement(std::string_view name) { return builders().count(name) != 0; }

std::unique_ptr<ZWActionInfo> createActionInfo(std::string_view name, const utility::AttributeDict& dict) {
    auto builder = builders().find(name);
    if (builder == builders().end()) return nullptr;
    std::unique_ptr<ZWActionInfo> record = builder->second(dict);
    record->name = valueForKey("Name", dict);
    record->kind = std::string(name);
    record->saveAction = valueForBool("SaveAction", dict);
    record->repeat = valueForBool("Repeat", dict);
    return record;
}
