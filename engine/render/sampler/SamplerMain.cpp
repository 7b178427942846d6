// engine-sampler: the engine's smoke test and show case. A scene of colour layers, sprites, a sprite-sheet
// animation, labels of the three kinds (Chinese and Latin), a clipped area and running actions; the widget
// page shows the UI widgets instead.
//   engine-sampler [--headless] [--frames N] [--screenshot FILE] [--page scene|widgets]
// --frames N ends after N frames; --screenshot FILE captures the frame drawn after N frames (60 unless
// given) to FILE (PNG or JPEG) and exits, with status 1 when the capture failed, 77 when there is no GL
// context to capture from (headless, no display).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/render/Animation.h"
#include "engine/render/ClippingRectNode.h"
#include "engine/render/GLView.h"
#include "engine/render/Label.h"
#include "engine/render/LabelAtlas.h"
#include "engine/render/LabelBMFont.h"
#include "engine/render/Sprite.h"
#include "engine/render/sampler/SampleAssets.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Application.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"
#include "engine/widgets/WidgetPage.h"

namespace {

using namespace engine;

// The exit status of a screenshot run without a GL context (the usual "skipped" status of test drivers).
constexpr int kNoContextStatus = 77;

struct Options {
    bool headless = false;
    unsigned frames = 0;
    std::string screenshot;
    bool widgetPage = false;
};

// A frame counter shown with the char-map label; the label formats its own text.
class CounterLabel : public LabelAtlas {
public:
    static CounterLabel* create() {
        auto* label = new CounterLabel();
        if (!label->initWithCharMap(samples::kCharMap, samples::kCharMapItemWidth,
                                    samples::kCharMapItemHeight, '0')) {
            delete label;
            return nullptr;
        }
        label->autorelease();
        label->setString("0");
        return label;
    }
    // Pads to six digits, as score boards do.
    void setString(const std::string& text) override {
        std::string padded = text.size() < 6 ? std::string(6 - text.size(), '0') + text : text;
        updateAtlasValues(padded);
    }
};

class SamplerApplication : public Application {
public:
    SamplerApplication(std::string assets, Options options)
        : m_assets(std::move(assets)), m_options(std::move(options)) {}

    bool applicationDidFinishLaunching() override {
        FileUtils::instance().addSearchPath(m_assets, true);
        if (!SpriteFrameCache::instance().addSpriteFramesWithFile(samples::kSheetPlist)) return false;
        Scene* scene = Scene::create();
        if (m_options.widgetPage) {
            Layer* page = createWidgetPage(m_assets + "widgets/");
            if (!page) return false;
            scene->addChild(page);
        } else {
            buildScene(scene);
        }
        Director::instance().runWithScene(scene);
        armFrameCount(scene);
        return true;
    }

    int status() const { return m_status; }

private:
    void buildScene(Scene* scene) {
        Size size = Director::instance().winSize();
        scene->addChild(LayerColor::create(Color4B(24, 32, 48, 255)), -10);

        // A half-transparent panel whose children inherit its opacity.
        LayerColor* panel = LayerColor::create(Color4B(200, 60, 60, 160), 360, 220);
        panel->setPosition(40, size.height - 260);
        panel->setCascadeOpacityEnabled(true);
        scene->addChild(panel);
        Label* panelTitle = Label::createWithSystemFont("面板 Panel", "", 28);
        panelTitle->setPosition(180, 190);
        panel->addChild(panelTitle);

        // Sprites from the sheet, moving, turning, fading and tinting.
        for (int index = 0; index < 4; ++index) {
            Sprite* sprite = Sprite::createWithSpriteFrameName("walk_" + std::to_string(index) + ".png");
            sprite->setPosition(480 + index * 100, size.height - 120);
            scene->addChild(sprite);
            auto* move = MoveBy::create(1.5f, {0, -80});
            sprite->runAction(RepeatForever::create(Sequence::create({move, move->reverse()})));
            if (index == 1) sprite->runAction(RepeatForever::create(RotateBy::create(2, 360)));
            if (index == 2)
                sprite->runAction(
                    RepeatForever::create(Sequence::create({FadeTo::create(1, 60), FadeIn::create(1)})));
            if (index == 3) {
                sprite->runAction(RepeatForever::create(
                    Sequence::create({TintTo::create(1, 80, 255, 255), TintTo::create(1, 255, 255, 255)})));
            }
        }
        Sprite* badge = Sprite::createWithSpriteFrameName("badge.png");
        badge->setPosition(980, size.height - 80);
        badge->setFlippedX(true);
        scene->addChild(badge);

        // The sheet's frames played as an animation.
        Animation* walk = Animation::create();
        for (int index = 0; index < 4; ++index)
            walk->addSpriteFrameWithName("walk_" + std::to_string(index) + ".png");
        walk->setDelayPerUnit(0.2f);
        Sprite* walker = Sprite::createWithSpriteFrameName("walk_0.png");
        walker->setPosition(140, 220);
        walker->setScale(1.5f);
        scene->addChild(walker);
        walker->runAction(RepeatForever::create(Animate::create(walk)));

        // Labels: system font (Chinese and Latin, outline, wrapped and centred), bitmap font, char map.
        Label* title = Label::createWithSystemFont("麻将引擎 Engine sampler", "", 40);
        title->setTextColor(Color4B(255, 230, 150, 255));
        title->enableOutline(Color4B(60, 20, 0, 255), 2);
        title->setPosition(size.width / 2, 60);
        scene->addChild(title);
        Label* paragraph = Label::createWithSystemFont(
            "这是一段会自动换行的中文文字。 Latin words wrap at spaces, Chinese anywhere.", "", 24, {420, 0},
            TextHAlignment::Center);
        paragraph->setPosition(size.width - 260, 300);
        scene->addChild(paragraph);
        if (LabelBMFont* bitmap = LabelBMFont::create("Bitmap font 123 东南西北", samples::kBitmapFont)) {
            bitmap->setPosition(size.width / 2, 160);
            bitmap->setColor({150, 255, 150});
            scene->addChild(bitmap);
        }
        if (CounterLabel* counter = CounterLabel::create()) {
            counter->setPosition(40, 40);
            scene->addChild(counter);
            m_counter = counter;
        }

        // A clipped strip: the scrolling sprite shows only inside the frame.
        LayerColor* frame = LayerColor::create(Color4B(255, 255, 255, 60), 300, 80);
        frame->setPosition(460, 180);
        scene->addChild(frame);
        ClippingRectNode* clip = ClippingRectNode::create({300, 80});
        clip->setPosition(460, 180);
        scene->addChild(clip);
        Sprite* runner = Sprite::createWithSpriteFrameName("walk_2.png");
        runner->setPosition(-40, 40);
        clip->addChild(runner);
        runner->runAction(RepeatForever::create(
            Sequence::create({MoveTo::create(3, {340, 40}), Place(runner, {-40, 40})})));
    }

    static FiniteTimeAction* Place(Node* node, Vec2 where) {
        return CallFunc::create([node, where] { node->setPosition(where); });
    }

    void armFrameCount(Scene* scene) {
        scene->schedule(
            [this](float) {
                ++m_frames;
                if (m_counter) m_counter->setString(std::to_string(m_frames));
                unsigned limit =
                    m_options.frames > 0 ? m_options.frames : (m_options.screenshot.empty() ? 0 : 60);
                if (limit == 0 || m_frames != limit) return;
                if (m_options.screenshot.empty()) {
                    Director::instance().end();
                    return;
                }
                GLRenderer::instance().captureScreen(m_options.screenshot, [this](bool saved,
                                                                                  const std::string& path) {
                    Log::writef(saved ? LogLevel::Info : LogLevel::Error, "engine-sampler: screenshot %s %s",
                                path.c_str(), saved ? "saved" : "failed");
                    m_status = saved ? 0 : (GLRenderer::instance().hasContext() ? 1 : kNoContextStatus);
                    Director::instance().end();
                });
            },
            0, "sampler.frames");
    }

    std::string m_assets;
    Options m_options;
    LabelAtlas* m_counter = nullptr;
    unsigned m_frames = 0;
    int m_status = 0;
};

bool parseArguments(int argc, char** argv, Options& options) {
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--frames" && index + 1 < argc) {
            char* end = nullptr;
            unsigned long frames = std::strtoul(argv[++index], &end, 10);
            if (*end != '\0' || frames == 0 || frames > 1000000) return false;
            options.frames = static_cast<unsigned>(frames);
        } else if (argument == "--screenshot" && index + 1 < argc) {
            options.screenshot = argv[++index];
        } else if (argument == "--page" && index + 1 < argc) {
            std::string page = argv[++index];
            if (page != "scene" && page != "widgets") return false;
            options.widgetPage = page == "widgets";
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--headless] [--frames N] [--screenshot FILE] [--page scene|widgets]\n",
                     argv[0]);
        return 2;
    }
    // The generated assets live in the program's writable directory.
    FileUtils::instance().setApplicationName("engine-sampler");
    std::string assets = FileUtils::instance().writablePath() + "sampler-assets/";
    if (!samples::writeSampleAssets(assets)) return 1;

    SamplerApplication application(assets, options);
    GLViewOptions viewOptions;
    viewOptions.title = "engine-sampler";
    viewOptions.headless = options.headless;
    int result = 0;
    if (GLView::instance().init(viewOptions)) {
        result = GLView::instance().run(application);
        GLView::instance().shutdown();
    } else {
        NullBackend backend;
        // The null backend draws nothing, so a capture reports failure at the end of the next frame.
        Director::instance().setDrawHook([](float) {
            GLRenderer::instance().beginFrame(Director::instance().winSize());
            GLRenderer::instance().endFrame();
        });
        result = backend.run(application, 0);
    }
    return result != 0 ? result : application.status();
}
