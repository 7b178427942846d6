// Start-up of the screens: skin, script values, window scaling, then the scene manager or the UI test
// mode's layout preview.
#include "app/KXGame.h"

#include <utility>

#include "app/KXScenceManager.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/render/Sprite.h"
#include "engine/widgets/Menu.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"
#include "ui/WindowInfo.h"

namespace {

// Start-up reads the skin and then the script values into the shared store, since the choice
// between the normal screens and the layout preview depends on the "UITest" value. In the normal
// case the scene manager builds the screens on this layer. In the preview, one tagged root node
// holds the layout and its overlay; reLoad empties and refills that root from freshly read files,
// and reMask switches the overlay. An extra values file that cannot be read makes the creation
// fail, and with it the launch.
constexpr const char* kSkinFile = "Script/KXWidgetSkin.xml";
constexpr const char* kValueFile = "Script/KXScriptValue.xml";
constexpr const char* kValueStrFile = "Script/KXScriptValueStr.xml";

// Moves every entry of from into to, replacing the ones to already has.
template <class T>
void mergeInto(ScriptDataManager::Map<T>& to, ScriptDataManager::Map<T>&& from) {
    // The values are moved but the keys copied, because a map's keys are const.
    for (auto& [key, value] : from) to.insert_or_assign(key, std::move(value));
}

// Reads one file so that its values replace those already in the store (the store itself is first-wins):
// the store is set aside, the file read into the empty store, and the earlier values put back beneath.
bool readReplacing(const std::string& fileName) {
    auto ints = std::move(ScriptDataManager::S_LIST<int>());
    auto floats = std::move(ScriptDataManager::S_LIST<float>());
    auto strings = std::move(ScriptDataManager::S_LIST<std::string>());
    auto points = std::move(ScriptDataManager::S_LIST<engine::Vec2>());
    auto sizes = std::move(ScriptDataManager::S_LIST<engine::Size>());
    // A moved-from map is valid but its content is not specified, so the clear is what guarantees
    // that the file is read into an empty store.
    ScriptDataManager::clear();
    ScriptXMLparse reader;
    const bool ok = reader.parseFile(fileName);
    // The file's values win over those set aside. With A=1 and B=2 in the store and B=5 and C=3 in
    // the file, the store ends with A=1, B=5 and C=3.
    mergeInto(ints, std::move(ScriptDataManager::S_LIST<int>()));
    mergeInto(floats, std::move(ScriptDataManager::S_LIST<float>()));
    mergeInto(strings, std::move(ScriptDataManager::S_LIST<std::string>()));
    mergeInto(points, std::move(ScriptDataManager::S_LIST<engine::Vec2>()));
    mergeInto(sizes, std::move(ScriptDataManager::S_LIST<engine::Size>()));
    ScriptDataManager::S_LIST<int>() = std::move(ints);
    ScriptDataManager::S_LIST<float>() = std::move(floats);
    ScriptDataManager::S_LIST<std::string>() = std::move(strings);
    ScriptDataManager::S_LIST<engine::Vec2>() = std::move(points);
    ScriptDataManager::S_LIST<engine::Size>() = std::move(sizes);
    // Returned only after the store is restored, so a failed read does not lose the earlier
    // values.
    return ok;
}

int overlayOpacity() {
    // Keeps the low eight bits, so the callers' cast to a byte changes nothing more: 300 becomes
    // 44, not 255.
    return ScriptData<int>("UITestMaskAple").Value() & 0xFF;
}

}  // namespace

engine::Scene* KXGame::scene(const std::vector<std::string>& valuesFiles) {
    KXGame* layer = create(valuesFiles);
    if (!layer) return nullptr;
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(layer);
    return scene;
}

KXGame* KXGame::create(const std::vector<std::string>& valuesFiles) {
    auto* layer = new KXGame();
    // Handing the layer to the autorelease pool before init means that a failed init needs no
    // delete here.
    layer->autorelease();
    if (!layer->init(valuesFiles)) return nullptr;
    return layer;
}

bool KXGame::readScriptValues(const std::vector<std::string>& valuesFiles) {
    ScriptXMLparse values;
    // The results of the two shipped files are not examined; only an extra file can make this
    // method fail. As the store is first-wins, a value in this file stands against one of the same
    // type and name in the text file.
    values.parseFile(kValueFile);
    ScriptXMLparse texts;
    texts.parseFile(kValueStrFile);
    for (const std::string& file : valuesFiles) {
        if (!readReplacing(file)) {
            engine::Log::writef(engine::LogLevel::Error, "KXGame: values file %s cannot be read",
                                file.c_str());
            // Stops at the first unreadable file, so the files after it are not read.
            return false;
        }
    }
    return true;
}

bool KXGame::isSafeLayoutName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    size_t start = 0;
    // The comparison includes the end so that the last component is examined even when it is
    // empty: for "a/" the second round starts at 2, compares nothing and ends the loop. Whole
    // components are compared, so "a..b/c" passes and "a/../b" does not.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool KXGame::init(const std::vector<std::string>& valuesFiles) {
    // Kept for reLoad, which reads the same files again.
    m_valuesFiles = valuesFiles;
    WidgetSkinXMLparse skin(kSkinFile);
    m_valuesRead = readScriptValues(valuesFiles);
    if (!m_valuesRead) return false;

    // Neither is used: the layer exists to hold the screens, which take their own input.
    scheduleUpdate();

    WindowInfo::Instance();
    const std::string uiTest = utility::getScriptString("UITest");
    if (!uiTest.empty()) {
        // A refused name is not fatal: after the log line the program goes on with the normal
        // screens, and isUITest() stays false.
        if (isSafeLayoutName(uiTest)) {
            startUITest(uiTest);
            return true;
        }
        engine::Log::writef(engine::LogLevel::Error,
                            "KXGame: UITest layout %s refused: a relative name without \"..\" is needed",
                            uiTest.c_str());
    }
    auto& manager = KXScenceManager::Create(this);
    WindowInfo::Instance().changWinSize(manager.getRootNode());
    return true;
}

void KXGame::startUITest(const std::string& layout) {
    m_uiTest = true;
    m_uiTestLayout = layout;
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition({0, 0});
    // The higher order keeps the two buttons above the previewed layout.
    addChild(menu, 2);
    if (auto* item = engine::MenuItemImage::create("progress_y.png", "progress_n.png", {},
                                                   [this](engine::Ref* sender) { reLoad(sender); })) {
        item->setPosition({80, 150});
        menu->addItem(item);
    }
    if (auto* item = engine::MenuItemImage::create("progress_y.png", "progress_n.png", {},
                                                   [this](engine::Ref* sender) { reMask(sender); })) {
        item->setPosition({80, 70});
        menu->addItem(item);
    }
    engine::Node* root = engine::Node::create();
    // reLoad and reMask find the root again by this tag, as no pointer to it is kept.
    root->setTag(kUITestRootTag);
    addChild(root);
    WidgetManager::Instance();
    WidgetManager::Instance().loadLayout(layout, root);
    WindowInfo::Instance().changWinSize(root);
    addOverlay(root);
    if (engine::Node* overlay = root->getChildByTag(kUITestOverlayTag))
        overlay->setOpacity(static_cast<std::uint8_t>(overlayOpacity()));
}

void KXGame::addOverlay(engine::Node* root) {
    engine::Sprite* overlay = engine::Sprite::create("Point.png");
    // Without the picture an empty sprite takes its place, because reLoad uses the tagged overlay
    // without a null test.
    if (!overlay) overlay = engine::Sprite::create();
    overlay->setPosition({640, 360});
    root->addChild(overlay, 2, kUITestOverlayTag);
}

void KXGame::reLoad(engine::Ref*) {
    // The store is first-wins, so without this the old values would survive the reading of the
    // edited files.
    ScriptDataManager::clear();
    // An unreadable extra file does not stop the reload; the preview goes on with the values read
    // before it.
    readScriptValues(m_valuesFiles);
    const std::string layout = utility::getScriptString("UITest");
    if (isSafeLayoutName(layout)) {
        // Replaced only by an accepted name, so after a refusal the previous layout is built
        // again.
        m_uiTestLayout = layout;
    } else {
        engine::Log::writef(engine::LogLevel::Error, "KXGame: UITest layout %s refused on reload",
                            layout.c_str());
    }
    WidgetManager::Instance().clearWidgetSkin();
    WidgetSkinXMLparse skin(kSkinFile);
    engine::Node* root = getChildByTag(kUITestRootTag);
    if (!root) return;
    root->removeAllChildrenWithCleanup(true);
    WidgetManager::Instance().loadLayout(m_uiTestLayout, root);
    // The overlay is a child of the root and was removed with the other children, so it has to be
    // made anew before its opacity is set.
    addOverlay(root);
    // An absent key counts as not empty, as in reMask.
    const bool shown = WidgetFun::getWidgetUserInfo(this, "Aple") != "";
    root->getChildByTag(kUITestOverlayTag)
        ->setOpacity(shown ? static_cast<std::uint8_t>(overlayOpacity()) : 0);
}

void KXGame::reMask(engine::Ref*) {
    engine::Node* root = getChildByTag(kUITestRootTag);
    engine::Node* overlay = root ? root->getChildByTag(kUITestOverlayTag) : nullptr;
    // An empty "Aple" means hidden and "1" means shown. As an absent key reads as shown, which
    // matches startUITest, the first press hides the overlay. The state switches even when there
    // is no overlay.
    if (WidgetFun::getWidgetUserInfo(this, "Aple") != "") {
        WidgetFun::setWidgetUserInfo(this, "Aple", "");
        if (overlay) overlay->setOpacity(0);
    } else {
        if (overlay) overlay->setOpacity(static_cast<std::uint8_t>(overlayOpacity()));
        WidgetFun::setWidgetUserInfo(this, "Aple", "1");
    }
}

// The loop driver ends the program after this frame with status 0; leaving through the loop (rather than
// exiting here) lets the program save its state and release the window and sound devices.
void KXGame::ExitGame() {
    engine::Director::instance().end();
}
