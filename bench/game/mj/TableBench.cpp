// Headless frame cost of a full mahjong table: four seated players, melds at every seat, 20 discards each,
// flowers, the discard arrow, the blinking turn indicator and a claim animation, on the shipped layouts.
// BM_TableFrame times one frame update (actions, scheduler, the table's own update); BM_TableDrawAndDiscard
// one draw and one discard message handled and a frame run. Compare with bench_engine_scene's 2,000-sprite
// update and the 1 ms a frame may take. BM_TableDraw draws the same table into a 1280 x 720 window (a real
// GL context; fails without a display: run under xvfb-run), "fps" frames per wall-clock second, with the
// renderer's draw calls and quads of the last frame; BM_TableDrawPhases waits for the driver after each phase
// and splits a frame into update, scene walk and submission, rasterization and swap (milliseconds a frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ByteOrder.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/render/GL.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/render/Texture.h"
#include "engine/scene/Scene.h"
#include "game/mj/GameLogic.h"
#include "game/mj/GameMessages.h"
#include "game/mj/KXMJGameScence.h"
#include "plaza/GlobalUserInfo.h"
#include "server/ServerItem.h"
#include "ui/ScriptData.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

constexpr uint32_t kMe = 7001;

std::string assetsDir() {
    const char* dir = std::getenv("MJ_SOURCE_DIR");
    return std::string(dir && *dir ? dir : MJ_BENCH_SOURCE_TREE) + "/assets";
}

template <class Record>
void message(KXMJGameScence& table, const Record& record) {
    auto bytes = KXMJ::encodeMessage(record);
    table.OnEventGameMessage(Record::SUB, bytes.data(), int(bytes.size()));
}

void enterUser(CServerItem& session, uint32_t userID, uint16_t chair) {
    tagUserInfoHead head;
    std::memset(&head, 0, sizeof head);
    head.dwUserID = userID;
    head.wTableID = 0;
    head.wChairID = chair;
    head.cbUserStatus = US_PLAYING;
    head.lScore = USER_SCORE_OFFSET;
    session.onEventTCPSocketRead(MDM_GR_USER, SUB_GR_USER_ENTER, &head, int(sizeof head));
}

struct FullTable {
    CServerItem* session = nullptr;
    KXMJGameScence* table = nullptr;
    bool ok = false;

    explicit FullTable(benchmark::State& state) {
        engine::Log::setLevel(engine::LogLevel::Error);
        const std::string assets = assetsDir();
        if (!std::filesystem::is_regular_file(assets + "/" + KXMJGameScence::kLayoutFile)) {
            state.SkipWithError(("missing input " + assets + "/" + KXMJGameScence::kLayoutFile).c_str());
            return;
        }
        engine::FileUtils::instance().setSearchPaths({assets});
        ScriptXMLparse().parseFile("Script/KXScriptValue.xml");
        ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml");
        if (!WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok()) {
            state.SkipWithError("the shipped skin does not read");
            return;
        }
        engine::Director& director = engine::Director::instance();
        director.restart();
        engine::Scene* scene = engine::Scene::create();
        director.runWithScene(scene);
        director.mainLoop(0);
        CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = kMe;
        session = static_cast<CServerItem*>(IServerItem::create());
        table = &KXMJGameScence::Instance();
        scene->addChild(table);
        session->SetClientKernelSink(table);
        table->EnterScence();
        for (uint16_t chair = 0; chair < 4; ++chair) enterUser(*session, kMe + chair, chair);
        deal();
        director.mainLoop(0);
        ok = table->players().size() == 4;
        if (!ok) state.SkipWithError("the four players did not sit down");
    }

    void deal() {
        CMD_S_GameStart start{};
        start.currentChair = 0;
        start.leftCardCount = 80;
        start.gameType = 1;
        const uint8_t hand[13] = {0x11, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                  0x17, 0x18, 0x19, 0x21, 0x22, 0x23};
        std::memcpy(start.cardData, hand, sizeof hand);
        message(*table, start);
        CMD_S_UpdateHua flowers{};
        for (int chair = 0; chair < 4; ++chair) {
            flowers.huaCount[chair] = 3;
            for (int i = 0; i < 3; ++i) flowers.huaCard[chair][i] = uint8_t(0x41 + chair * 3 + i);
        }
        message(*table, flowers);
        for (uint16_t chair = 0; chair < 4; ++chair) {
            // One peng each, claimed from the next chair's discard.
            const uint16_t from = uint16_t((chair + 1) % 4);
            message(*table, CMD_S_OutCard{from, 0x11});
            message(*table, CMD_S_OperateResult{chair, from, KXMJ::ACTION_PENG, 0x11});
        }
        for (int round = 0; round < 20; ++round)
            for (uint16_t chair = 0; chair < 4; ++chair)
                message(*table, CMD_S_OutCard{chair, uint8_t(0x01 + (round + chair) % 9)});
        message(*table, CMD_S_SendCard{0x29, 0, 1, 0});
        table->getSeat(2)->runAniPeng();
    }

    ~FullTable() {
        if (session) session->SetClientKernelSink(nullptr);
        IServerItem::destory();
        if (table) table->removeFromParent();
        KXMJGameScence::DestroyInstance();
        engine::Director::instance().restart();
    }
};

size_t nodesUnder(const engine::Node* node) {
    size_t count = 1;
    for (const engine::Node* child : node->getChildren()) count += nodesUnder(child);
    return count;
}

void BM_TableFrame(benchmark::State& state) {
    FullTable full(state);
    if (!full.ok) return;
    engine::Director& director = engine::Director::instance();
    const float countdown = full.table->getCountdown();
    for (auto _ : state) director.mainLoop(1.0f / 60.0f);
    state.counters["nodes"] = double(nodesUnder(full.table));
    // The table's own update ran every frame: the turn's countdown went down.
    state.counters["countdown_run"] = countdown - full.table->getCountdown();
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableFrame)->Unit(benchmark::kMicrosecond);

void BM_TableDrawAndDiscard(benchmark::State& state) {
    FullTable full(state);
    if (!full.ok) return;
    engine::Director& director = engine::Director::instance();
    KXMJPlayer* right = full.table->getPlayerByChairID(1);
    for (auto _ : state) {
        message(*full.table, CMD_S_SendCard{0x27, 0, 1, 0});
        message(*full.table, CMD_S_OutCard{1, 0x27});
        director.mainLoop(1.0f / 60.0f);
        state.PauseTiming();
        // Keep the table as it was: the discard goes again, as a claim would take it.
        right->removeHandOutCard(0x27);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TableDrawAndDiscard)->Unit(benchmark::kMicrosecond);

// A window and its GL context for the drawing benchmarks; the table's textures load into it.
class Window {
public:
    explicit Window(benchmark::State& state) {
        if (!std::getenv("DISPLAY")) {
            state.SkipWithError("no display: run under xvfb-run");
            return;
        }
        engine::GLViewOptions options;
        options.title = "table bench";
        options.resizable = false;
        m_open = engine::GLView::instance().init(options);
        if (!m_open) state.SkipWithError("no window or GL context");
    }
    ~Window() {
        engine::Director::instance().setDrawHook(nullptr);
        engine::TextureCache::instance().removeAllTextures();
        if (m_open) engine::GLView::instance().shutdown();
    }
    bool open() const { return m_open; }

private:
    bool m_open = false;
};

void BM_TableDraw(benchmark::State& state) {
    Window window(state);
    if (!window.open()) return;
    FullTable full(state);
    if (!full.ok) return;
    engine::Director& director = engine::Director::instance();
    director.setWinSize({1280, 720});
    director.setDrawHook([](float) { engine::GLView::instance().drawFrame(); });
    director.mainLoop(1.0f / 60.0f);
    for (auto _ : state) director.mainLoop(1.0f / 60.0f);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["drawCalls"] = engine::GLRenderer::instance().lastFrameStats().drawCalls;
    state.counters["quads"] = engine::GLRenderer::instance().lastFrameStats().quads;
    director.setDrawHook(nullptr);
}
BENCHMARK(BM_TableDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_TableDrawPhases(benchmark::State& state) {
    Window window(state);
    if (!window.open()) return;
    FullTable full(state);
    if (!full.ok) return;
    using Clock = std::chrono::steady_clock;
    engine::Director& director = engine::Director::instance();
    engine::GLRenderer& renderer = engine::GLRenderer::instance();
    director.setWinSize({1280, 720});
    double update = 0, submit = 0, raster = 0, swap = 0;
    Clock::time_point mark;
    const auto lap = [&mark](double& total) {
        const Clock::time_point now = Clock::now();
        total += std::chrono::duration<double, std::milli>(now - mark).count();
        mark = now;
    };
    director.setDrawHook([&](float) {
        lap(update);
        renderer.beginFrame(director.winSize());
        director.drawScene(renderer);
        renderer.endFrame();
        lap(submit);
        glFinish();
        lap(raster);
        engine::GLView::instance().swapBuffers();
        glFinish();
        lap(swap);
    });
    for (auto _ : state) {
        mark = Clock::now();
        director.mainLoop(1.0f / 60.0f);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["update_ms"] = update / frames;
    state.counters["walk_submit_ms"] = submit / frames;
    state.counters["raster_ms"] = raster / frames;
    state.counters["swap_ms"] = swap / frames;
    director.setDrawHook(nullptr);
}
BENCHMARK(BM_TableDrawPhases)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
