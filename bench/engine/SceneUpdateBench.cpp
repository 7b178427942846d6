// Headless frame cost of a busy scene: 2,000 sprite-like nodes and 200 label-like nodes, each running an
// action. The figure of interest is the time of one update (actions and scheduler) per frame.
#include <benchmark/benchmark.h>

#include "engine/Director.h"
#include "engine/Ref.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Node.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/Scene.h"

namespace {

using namespace engine;

// Counts quads so the visit cannot be optimised away; no GL.
class CountingRenderer : public Renderer {
public:
    void drawSolidQuad(const WorldQuad&, Color4B) override { ++quads; }
    long quads = 0;
};

// Stands in for a sprite or a label: a node that draws one quad.
class Drawn : public Node {
public:
    void draw(Renderer& renderer, const AffineTransform& transform) override {
        renderer.drawSolidQuad(quadOf(transform, Rect(0, 0, getContentSize().width, getContentSize().height)),
                               {});
    }
};

Scene* buildScene() {
    Director& director = Director::instance();
    director.restart();
    Scene* scene = Scene::create();
    director.runWithScene(scene);
    director.mainLoop(0);
    for (int i = 0; i < 2000; ++i) {
        Node* sprite = makeAutoreleased<Drawn>();
        sprite->setContentSize({64, 64});
        sprite->setAnchorPoint({0.5f, 0.5f});
        sprite->setPosition(static_cast<float>(i % 50) * 25, static_cast<float>(i / 50) * 18);
        scene->addChild(sprite, i % 20);
        if (i % 2 == 0) {
            auto* move = MoveBy::create(1, {40, 0});
            sprite->runAction(RepeatForever::create(Sequence::create({move, move->reverse()})));
        } else {
            sprite->runAction(RepeatForever::create(RotateBy::create(2, 360)));
        }
    }
    for (int i = 0; i < 200; ++i) {
        Node* label = makeAutoreleased<Drawn>();
        label->setContentSize({120, 24});
        label->setPosition(static_cast<float>(i % 10) * 120, static_cast<float>(i / 10) * 36);
        scene->addChild(label, 30);
        label->runAction(
            RepeatForever::create(Sequence::create({FadeTo::create(0.5f, 80), FadeTo::create(0.5f, 255)})));
    }
    director.mainLoop(0);
    return scene;
}

void BM_SceneUpdate(benchmark::State& state) {
    buildScene();
    Director& director = Director::instance();
    for (auto _ : state) director.mainLoop(1.0f / 60.0f);
    state.counters["nodes"] = 2200;
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    director.restart();
}
BENCHMARK(BM_SceneUpdate)->Unit(benchmark::kMicrosecond);

// The scene-graph walk a draw does (sorting, world transforms, one quad per node), without GL.
void BM_SceneVisit(benchmark::State& state) {
    buildScene();
    Director& director = Director::instance();
    CountingRenderer renderer;
    for (auto _ : state) {
        director.mainLoop(1.0f / 60.0f);
        director.drawScene(renderer);
    }
    benchmark::DoNotOptimize(renderer.quads);
    director.restart();
}
BENCHMARK(BM_SceneVisit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
