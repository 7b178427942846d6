// Feeds an arbitrary skin and layout to the widget manager: the skin part (up to the first NUL byte) is read
// into the registry, the rest is read as a layout and built under a screen in a running headless scene,
// whose actions then run for a few frames and whose buttons are released. Any property value, action
// parameter and button binding the documents hold goes through the real handlers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// Releases every widget of the tree once (callbacks and bindings run), depth first.
void releaseAll(engine::Node* node, int& budget) {
    if (budget-- <= 0) return;
    std::vector<engine::RefPtr<engine::Node>> children(node->getChildren().begin(),
                                                       node->getChildren().end());
    if (WidgetUserInfo* info = WidgetFun::getUserInfo(node); info && !info->layoutRoot)
        WidgetManager::Instance().ButtonAction(node, info, true);
    for (const engine::RefPtr<engine::Node>& child : children) releaseAll(child.get(), budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        engine::Log::setLevel(engine::LogLevel::Off);
        // The shipped error image, when the source tree is known, so image widgets have a texture.
        if (const char* source = std::getenv("MJ_SOURCE_DIR"))
            engine::FileUtils::instance().setSearchPaths({std::string(source) + "/assets"});
        return true;
    }();
    (void)ready;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string_view skinPart = input.substr(0, split);
    std::string_view layoutPart =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    engine::Director& director = engine::Director::instance();
    director.restart();
    engine::Scene* scene = engine::Scene::create();
    director.runWithScene(scene);
    director.mainLoop(0.25f);
    {
        WidgetSkinXMLparse skin(WidgetSkinRegistry::global());
        skin.parseBuffer(skinPart, "fuzz-skin");
        WidgetScenceXMLparse layout(WidgetSkinRegistry::global());
        layout.parseBuffer(layoutPart, "fuzz-layout");
        engine::Layer* screen = engine::Layer::create();
        scene->addChild(screen);
        WidgetManager::Instance().buildLayout(layout.layout(), screen);
        for (int frame = 0; frame < 8; ++frame) director.mainLoop(0.25f);
        int budget = 256;
        releaseAll(screen, budget);
        for (int frame = 0; frame < 4; ++frame) director.mainLoop(0.25f);
    }
    director.restart();
    director.eventDispatcher().removeAllEventListeners();
    director.actionManager().removeAllActions();
    engine::AutoreleasePool::instance().drain();
    WidgetManager::Instance().clearWidgetSkin();
    WidgetManager::DestroyInstance();
    return 0;
}
