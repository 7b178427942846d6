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

// One table row: the kind's element name and the reader of its own attributes into its record.
template <class T>
std::pair<const std::string, Builder> kind(const char* name, void (*read)(T&, const AttributeDict&)) {
    // The rows' lambdas capture nothing, so they convert to the plain function pointer read, and
    // the explicit T fixes the type behind their auto&. The pointer is captured by value, because
    // the builder outlives this call inside the table.
    return {name, [read](const AttributeDict& dict) -> std::unique_ptr<ZWActionInfo> {
                auto record = std::make_unique<T>();
                // Fills only the attributes particular to this kind; createActionInfo adds the
                // ones shared by all kinds afterwards.
                read(*record, dict);
                // Converts to a pointer to the base record, so callers handle one type for all
                // kinds and destroy the record through ZWActionInfo.
                return record;
            }};
}

// Maps an element name to the function that builds its record. isActionElement and
// createActionInfo both search this table, so a new row is enough for the skin reader to accept a
// new action element. The names must differ, since the map keeps one row per name.
const std::map<std::string, Builder, std::less<>>& builders() {
    // Built on the first call and kept for the rest of the run, so it does not depend on the
    // initialization order of other globals. std::less<> allows a lookup by string_view without
    // building a std::string.
    static const std::map<std::string, Builder, std::less<>> table = {
        kind<ZWActionInfo>("EmptyAction", [](auto&, const AttributeDict&) {}),
        kind<ZWActionWaiteTime>(
            "WaiteTime", [](auto& r, const AttributeDict& d) { r.time = valueForRandFloat("Time", d); }),
        kind<ZWActionSetPos>("SetPos",
                             [](auto& r, const AttributeDict& d) { r.pos = valueForRandPos("Pos", d); }),
        kind<ZWActionRemoveSelf>(
            "RemoveSelf", [](auto& r, const AttributeDict& d) { r.parentTag = valueForInt("ParentTag", d); }),
        kind<ZWActionSetVisible>(
            "Visible", [](auto& r, const AttributeDict& d) { r.visible = valueForBool("Visible", d); }),
        kind<ZWActionStopAllAction>("StopAllAction", [](auto&, const AttributeDict&) {}),
        kind<ZWActionSetOder>("SetOder",
                              [](auto& r, const AttributeDict& d) { r.order = valueForInt("Oder", d); }),
        kind<ZWActionSplineTo>("SplineTo",
                               [](auto& r, const AttributeDict& d) {
                                   r.time = valueForRandFloat("Time", d);
                                   r.tension = valueForRandFloat("Tension", d);
                                   // Pos0, Pos1, ... up to the first index that is absent or empty.
                                   for (size_t i = 0;; ++i) {
                                       // With Pos0, Pos1 and Pos3 present, the loop stops at i =
                                       // 2: points gets two entries and Pos3 is never read.
                                       // Without Pos0, points stays empty.
                                       std::string key = "Pos" + std::to_string(i);
                                       if (valueForKey(key, d).empty()) break;
                                       r.points.push_back(valueForRandPos(key, d));
                                   }
                               }),
        kind<ZWActionBizerTo>("BizerTo",
                              [](auto& r, const AttributeDict& d) {
                                  r.time = valueForRandFloat("Time", d);
                                  r.pos1 = valueForRandPos("Pos1", d);
                                  r.destPos = valueForRandPos("DestPos", d);
                              }),
        kind<ZWActionBizerBy>("BizerBy",
                              [](auto& r, const AttributeDict& d) {
                                  // BizerBy reads the same three attributes as BizerTo; only the
                                  // record type and its kind tell the two apart.
                                  r.time = valueForRandFloat("Time", d);
                                  r.pos1 = valueForRandPos("Pos1", d);
                                  r.destPos = valueForRandPos("DestPos", d);
                              }),
        kind<ZWActionMoveTo>("MoveTo",
                             [](auto& r, const AttributeDict& d) {
                                 r.time = valueForRandFloat("Time", d);
                                 r.pos = valueForRandPos("Pos", d);
                                 // DestX and DestY are flags beside the position, not coordinates.
                                 // MoveBy reads neither.
                                 r.destX = valueForBool("DestX", d);
                                 r.destY = valueForBool("DestY", d);
                             }),
        kind<ZWActionMoveBy>("MoveBy",
                             [](auto& r, const AttributeDict& d) {
                                 r.time = valueForRandFloat("Time", d);
                                 r.pos = valueForRandPos("Pos", d);
                             }),
        kind<ZWActionMoveToBySpd>("MoveToBySpd",
                                  [](auto& r, const AttributeDict& d) {
                                      // Takes MoveSpd where MoveTo takes Time; a Time attribute on
                                      // this element is not read.
                                      r.moveSpeed = valueForRandFloat("MoveSpd", d);
                                      r.pos = valueForRandPos("Pos", d);
                                      r.destX = valueForBool("DestX", d);
                                      r.destY = valueForBool("DestY", d);
                                  }),
        kind<ZWActionGravity>("Gravity",
                              [](auto& r, const AttributeDict& d) {
                                  r.time = valueForRandFloat("Time", d);
                                  r.gravity = valueForRandFloat("Gravity", d);
                              }),
        kind<ZWActionSetScale>(
            "SetScale", [](auto& r, const AttributeDict& d) { r.scale = valueForRandFloat("Scale", d); }),
        kind<ZWActionScaleTo>("ScaleTo",
                              [](auto& r, const AttributeDict& d) {
                                  r.time = valueForRandFloat("Time", d);
                                  r.scale = valueForRandFloat("Scale", d);
                              }),
        kind<ZWActionScaleXTo>("ScaleXTo",
                               [](auto& r, const AttributeDict& d) {
                                   r.time = valueForRandFloat("Time", d);
                                   r.scaleX = valueForRandFloat("ScaleX", d);
                               }),
        kind<ZWActionScaleYTo>("ScaleYTo",
                               [](auto& r, const AttributeDict& d) {
                                   r.time = valueForRandFloat("Time", d);
                                   r.scaleY = valueForRandFloat("ScaleY", d);
                               }),
        kind<ZWActionSetProgress>(
            "SetProgress",
            [](auto& r, const AttributeDict& d) { r.percent = valueForRandFloat("Percent", d); }),
        kind<ZWActionProgressTo>("ProgressTo",
                                 [](auto& r, const AttributeDict& d) {
                                     r.time = valueForRandFloat("Time", d);
                                     r.percent = valueForRandFloat("Percent", d);
                                 }),
        kind<ZWActionSetSize>("SetSize",
                              [](auto& r, const AttributeDict& d) { r.size = valueForRandPos("Size", d); }),
        kind<ZWActionSizeTo>("SizeTo",
                             [](auto& r, const AttributeDict& d) {
                                 r.time = valueForRandFloat("Time", d);
                                 // The size goes through the same reader as a position, so it is
                                 // written in the same notation as Pos.
                                 r.size = valueForRandPos("Size", d);
                             }),
        kind<ZWActionSetAple>("SetAple",
                              [](auto& r, const AttributeDict& d) { r.aple = valueForRandFloat("Aple", d); }),
        kind<ZWActionApleTo>("ApleTo",
                             [](auto& r, const AttributeDict& d) {
                                 r.time = valueForRandFloat("Time", d);
                                 r.aple = valueForRandFloat("Aple", d);
                             }),
        kind<ZWActionSetRota>("SetRota",
                              [](auto& r, const AttributeDict& d) { r.rota = valueForRandFloat("Rota", d); }),
        kind<ZWActionRotaTo>("RotaTo",
                             [](auto& r, const AttributeDict& d) {
                                 r.time = valueForRandFloat("Time", d);
                                 r.rota = valueForRandFloat("Rota", d);
                             }),
        kind<ZWActionRotaBy>("RotaBy",
                             [](auto& r, const AttributeDict& d) {
                                 r.time = valueForRandFloat("Time", d);
                                 r.rota = valueForRandFloat("Rota", d);
                             }),
        kind<ZWActionCreateWidget>("CreateWidget",
                                   [](auto& r, const AttributeDict& d) {
                                       // Only the name is stored. Nothing here checks that such a
                                       // template exists, so the name may belong to one that is
                                       // read later.
                                       r.widgetName = valueForKey("WidgetName", d);
                                       r.rootNode = valueForBool("RootNode", d);
                                       // The key is spelled OffectPos, as Oder is in SetOder.
                                       // Changing the spelling here would stop attributes written
                                       // this way from being read.
                                       r.offsetPos = valueForPoint("OffectPos", d);
                                   }),
        kind<ZWActionRunAnim>(
            "RunAnim", [](auto& r, const AttributeDict& d) { r.animName = valueForKey("AnimName", d); }),
        kind<ZWActionPlaySound>(
            "PlaySound", [](auto& r, const AttributeDict& d) { r.soundName = valueForKey("SoundName", d); }),
        kind<ZWActionSetTxt>("SetTxt",
                             [](auto& r, const AttributeDict& d) { r.txt = valueForKey("Txt", d); }),
        kind<ZWActionCallAction>("CallAction",
                                 [](auto& r, const AttributeDict& d) {
                                     // The four names are kept as text and none is resolved while
                                     // reading, so a name that matches nothing goes unnoticed at
                                     // this point.
                                     r.otherNodeName = valueForKey("OtherNodeName", d);
                                     r.selfActionName = valueForKey("SelfActionName", d);
                                     r.otherActionName = valueForKey("OtherActionName", d);
                                     r.actionParentName = valueForKey("ActionParentName", d);
                                 }),
        kind<ZWActionCallButton>(
            "CallButton",
            [](auto& r, const AttributeDict& d) { r.buttonName = valueForKey("ButtonName", d); }),
        kind<ZWActionSetImage>(
            "SetImage",
            [](auto& r, const AttributeDict& d) { r.imageFile = valueForUserString("ImageFile", d); }),
    };
    return table;
}

}  // namespace

// Searches depth first: this record, then each child's whole subtree in order. With two children,
// a match inside the first is returned before the second itself is tried. The result stays owned
// by the tree it was found in, and null means that no record there has the name.
const ZWActionInfo* ZWActionInfo::find(std::string_view actionName) const {
    // An empty actionName matches the first record whose name is empty, so a caller that wants a
    // named action must not pass one.
    if (name == actionName) return this;
    for (const auto& child : children) {
        if (const ZWActionInfo* found = child->find(actionName)) return found;
    }
    return nullptr;
}

// The skin reader asks this before createActionInfo, so that an element that is no action goes on
// to the other handlers without a record being built.
bool isActionElement(std::string_view name) {
    return builders().count(name) != 0;
}

// Builds one unlinked record: parent and children are left to the caller, which nests it while the
// element is open. An unknown name gives null. The kind's own attributes are read first, then the
// members below, which are set for each kind.
std::unique_ptr<ZWActionInfo> createActionInfo(std::string_view name, const utility::AttributeDict& dict) {
    auto builder = builders().find(name);
    // Both calls return the same static table, so the two iterators may be compared.
    if (builder == builders().end()) return nullptr;
    std::unique_ptr<ZWActionInfo> record = builder->second(dict);
    // This is the name that find compares, while kind below is the element name. Two MoveTo
    // elements can thus carry different names and share the kind MoveTo.
    record->name = valueForKey("Name", dict);
    record->kind = std::string(name);
    record->saveAction = valueForBool("SaveAction", dict);
    record->repeat = valueForBool("Repeat", dict);
    return record;
}
