// The widget manager: turns widget templates into scene-graph nodes, applies properties given as key/value
// texts, routes button releases to callbacks registered by widget name, performs the button-action
// bindings of the XML files and starts the scripted actions of widgets. It is where the XML vocabulary of
// the screens meets the engine's node kinds.
//
// Promises: main thread only; never throws; bad values are ignored or give the documented defaults, with a
// log line where a file is at fault (a missing image or template). A node whose creation fails is replaced
// by a placeholder of the same role, so names and children survive. Scripted action records stay alive
// while an action built from them runs, even across a reload of the skin.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Ref.h"
#include "engine/scene/Action.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/Widget.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetInfo.h"
#include "ui/WidgetScenceXMLparse.h"
#include "ui/WidgetSkinXMLparse.h"
#include "ui/WidgetUserInfo.h"
#include "ui/ZWActionInfo.h"

namespace engine {
class Node;
}

class WidgetManager : public FvSingleton<WidgetManager> {
public:
    // A release callback: the released node and its record (null for CallButton and code-built buttons).
    using ButtonCallback = std::function<void(engine::Node* node, WidgetUserInfo* info)>;

    struct Button_CBInfo {
        std::string name;
        // Not owned; every target is a long-lived screen or dialog.
        engine::Ref* target = nullptr;
        ButtonCallback callback;
    };

    // Template registry (the process-wide one of the skin reader) ------------------------------------------

    bool addWidgetInfo(std::unique_ptr<WidgetInfo> info);
    WidgetInfo* getWidgetInfo(std::string_view name, bool mustExist = true) const;
    // Frees every template. Nodes built before keep working; their links to the freed templates are
    // dropped (their saved actions can no longer be called by name).
    void clearWidgetSkin();
    // Counts the reloads; a node's template link is valid while its generation equals this.
    unsigned long templateGeneration() const { return s_generation; }
    // The template of a node, or null (none, or freed by a reload).
    const WidgetInfo* templateOf(engine::Node* node) const;

    // Instantiation -----------------------------------------------------------------------------------------

    // Builds the node tree of a template under parent (parent may be null) and returns its root; null when
    // the template is unknown or its type yields no node.
    engine::Node* createWidget(std::string_view templateName, engine::Node* parent);
    engine::Node* createWidget(const WidgetInfo* info, engine::Node* parent);

    // Reads a layout file and builds it under parent (see buildLayout). False when the file is missing or
    // malformed; what was read before an XML error is still built.
    bool loadLayout(const std::string& fileName, engine::Node* parent);
    // Builds the instances of a layout under parent, which becomes a layout root: it gets a record with the
    // root flag (a second layout into the same parent reuses and keeps its record).
    void buildLayout(const LayoutWidget& layout, engine::Node* parent);
    // Nodes one buildLayout may create, template trees counted: a short layout naming a large template many
    // times would otherwise build without bound. Instances past it are skipped (logged once).
    static constexpr size_t kMaximumLayoutNodes = 1u << 16;

    // Properties --------------------------------------------------------------------------------------------

    // The handler of type (if it has one), then the common handler.
    void changePropertyByType(engine::Node* node, std::string_view type, const std::string& key,
                              const std::string& value);
    void changeProperty(engine::Node* node, const std::string& key, const std::string& value);

    // Release callbacks and button actions
    // -------------------------------------------------------------------

    template <class T>
    void addButtonCB(const std::string& widgetName, T* target,
                     void (T::*memberFunction)(engine::Node*, WidgetUserInfo*)) {
        addButtonCB(widgetName, target, [target, memberFunction](engine::Node* node, WidgetUserInfo* info) {
            (target->*memberFunction)(node, info);
        });
    }
    void addButtonCB(const std::string& widgetName, engine::Ref* target, ButtonCallback callback);
    const std::vector<Button_CBInfo>& buttonCallbacks() const { return m_callbacks; }
    // Calls every callback registered for name with (node, info), in registration order.
    void callButtonCallbacks(std::string_view name, engine::Node* node, WidgetUserInfo* info);

    // Touch listener of buttons and touch-enabled layouts: a touch end is a release.
    void ButtonReleaseEx(engine::Node* node, engine::Widget::TouchEventType type);
    // Check-box listener: any state change is a release.
    void CheckButtonReleaseEx(engine::Node* node, engine::CheckBox::EventType type);
    // Slider listener: the callbacks, then the release sequence (which calls them again).
    void SilderValue(engine::Node* node);
    // The release sequence: callbacks of info's name, then info's bindings against the layout root above
    // node. Without a record nothing happens.
    void ButtonAction(engine::Node* node, WidgetUserInfo* info, bool released);
    // One binding. Widget names are looked up under root (nothing happens without a root).
    void ButtonAction(engine::Node* root, engine::Node* node, const std::string& key,
                      const std::string& value);
    // Slides a panel to its user information "OutPos" (out) or "InPos" in "MoveTime" seconds, or at once.
    void setBakListVisible(engine::Node* node, bool out, bool immediately);
    // The nearest layout root above node (its parent first), or null at the top.
    static engine::Node* findLayoutRoot(engine::Node* node);

    // Scripted actions --------------------------------------------------------------------------------------

    // Starts every top-level action of node's template that is not saved.
    void CreateAction(engine::Node* node);
    // Starts one action tree on node: the action, then all its children at once when it ends.
    void CreateAction(engine::Node* node, const ZWActionInfo* action);
    void NextCreateAction(engine::Node* node, const ZWActionInfo* action);
    // The first action named name in node's template (depth first), or null.
    const ZWActionInfo* getAction(engine::Node* node, std::string_view name) const;
    static const ZWActionInfo* getAction(const ZWActionInfo* action, std::string_view name);
    void createActionByName(engine::Node* node, std::string_view name);
    // The engine action of one record, its random and user-information values evaluated against node now;
    // null for the kinds that only start their children (EmptyAction, PlaySound).
    engine::FiniteTimeAction* OnCreateAction(engine::Node* node, const ZWActionInfo* action);
    // node or its nearest ancestor with tag, or null.
    static engine::Node* getNodeByTag(engine::Node* node, int tag);

private:
    // An action record together with what keeps it alive (the top-level record of its tree).
    using ActionHandle = std::shared_ptr<const ZWActionInfo>;

    engine::Node* createNode(const WidgetInfo& info);
    struct LayoutBudget {
        size_t remaining = kMaximumLayoutNodes;
        bool logged = false;
    };
    void buildInstance(const LayoutWidget& instance, engine::Node* parent, LayoutBudget& budget);
    ActionHandle findHandle(engine::Node* node, const ZWActionInfo* action) const;
    ActionHandle findByName(engine::Node* node, std::string_view name) const;
    void startAction(engine::Node* node, const ActionHandle& action);
    void startChildren(engine::Node* node, const ActionHandle& action);
    engine::FiniteTimeAction* buildAction(engine::Node* node, const ActionHandle& action,
                                          bool& startsChildren);
    void runCallAction(engine::Node* node, const ActionHandle& action);

    std::vector<Button_CBInfo> m_callbacks;
    // Process-wide, so that a manager created again (tests) never matches the links of an earlier one.
    static inline unsigned long s_generation = 1;
};
