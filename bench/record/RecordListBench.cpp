// The record list with 1,000 rooms. BM_RoomListBuild hands the room list straight to the list's sink, as
// ten replies of about 100 rooms would in sum: decoding, both lists and the table's reload, headless
// (target: under 50 ms a list). BM_DragOverAllRows drags a finger over every row in 600 frames, drawn into
// a 1280 x 720 window (skipped without a display); "fps" is frames per wall-clock second (target: at least
// 60, also pinned to two processors with taskset -c 0,1); BM_HiddenListFrames draws the same frames with
// the list hidden, the window's own cost. Every figure is wall-clock time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/render/GLView.h"
#include "engine/render/Texture.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "record/DBZhanJiScence.h"
#include "record/video.pb.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRooms = 1000;
constexpr int kDragFrames = 600;
constexpr float kFrame = 1.0f / 60.0f;

// A serialised list of rooms of four players with names of two Chinese characters in GB18030.
std::string roomList(int rooms) {
    VideoSys_pb::RoomRecordStrs_pb list;
    for (int i = 0; i < rooms; ++i) {
        VideoSys_pb::RoomRecord_pb room;
        room.set_room_id(static_cast<uint32_t>(100000 + i));
        room.set_start_time(static_cast<uint32_t>(1709629623 + i * 3600));
        room.set_game_type(i % 2);
        for (int chair = 0; chair < 4; ++chair) {
            VideoSys_pb::UserBaseInfo_pb* user = room.add_user_base_infos();
            user->set_id(static_cast<uint32_t>(1000 + chair));
            user->set_name(std::string("\xD5\xC5\xC8\xFD") + char('0' + chair));
            user->set_total_score((i * 7 + chair * 13) % 41 - 20);
        }
        list.add_records(room.SerializeAsString());
    }
    return list.SerializeAsString();
}

// The shipped skin and values, a running scene with the list in it, and optionally a window.
class ListFixture {
public:
    explicit ListFixture(bool window) {
        engine::Log::setLevel(engine::LogLevel::Error);
        if (window && std::getenv("DISPLAY")) {
            engine::GLViewOptions options;
            options.title = "record list bench";
            options.resizable = false;
            m_window = engine::GLView::instance().init(options);
        }
        engine::FileUtils::instance().setSearchPaths({MJ_ASSETS_DIR});
        ScriptXMLparse().parseFile("Script/KXScriptValue.xml");
        ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml");
        m_skin = WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok();
        engine::Director& director = engine::Director::instance();
        director.restart();
        director.setWinSize({1280, 720});
        engine::Scene* scene = engine::Scene::create();
        director.runWithScene(scene);
        scene->addChild(&DBZhanJiScence::Instance());
        DBZhanJiScence::Instance().recurrence();
        if (m_window) director.setDrawHook([](float) { engine::GLView::instance().drawFrame(); });
        director.mainLoop(0);
    }
    ~ListFixture() {
        engine::Director& director = engine::Director::instance();
        director.setDrawHook(nullptr);
        DBZhanJiScence::DestroyInstance();
        director.restart();
        director.mainLoop(0);
        TimeManager::DestroyInstance();
        WidgetManager::DestroyInstance();
        ScriptDataManager::clear();
        engine::TextureCache::instance().removeAllTextures();
        engine::AutoreleasePool::instance().drain();
        if (m_window) engine::GLView::instance().shutdown();
    }
    bool ready() const { return m_skin && WidgetFun::getChildWidget(&list(), DBZhanJiScence::kPlane); }
    bool hasWindow() const { return m_window; }
    DBZhanJiScence& list() const { return DBZhanJiScence::Instance(); }

private:
    bool m_window = false;
    bool m_skin = false;
};

void BM_RoomListBuild(benchmark::State& state) {
    ListFixture fixture(false);
    if (!fixture.ready()) {
        state.SkipWithError("the shipped skin or the record list's layout cannot be read");
        return;
    }
    tagGameRecordData reply{roomList(kRooms)};
    for (auto _ : state) {
        fixture.list().onGPBackGameRecordList(&reply);
        benchmark::DoNotOptimize(fixture.list().tableView()->getUsedCells().size());
    }
    if (fixture.list().rooms().size() != size_t(kRooms) ||
        fixture.list().tableView()->getCellCount() != kRooms)
        state.SkipWithError("the list does not hold every room");
    state.counters["rooms"] = double(fixture.list().rooms().size());
    state.counters["reply_bytes"] = double(reply.data.size());
}
BENCHMARK(BM_RoomListBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DragOverAllRows(benchmark::State& state) {
    ListFixture fixture(true);
    if (!fixture.hasWindow()) {
        state.SkipWithError("no display: the drag is drawn into a window");
        return;
    }
    if (!fixture.ready()) {
        state.SkipWithError("the shipped skin or the record list's layout cannot be read");
        return;
    }
    tagGameRecordData reply{roomList(kRooms)};
    fixture.list().onGPBackGameRecordList(&reply);
    engine::TableView* table = fixture.list().tableView();
    const float distance = table->getInnerContainerSize().height - table->getContentSize().height;
    const float step = distance / kDragFrames;
    engine::Director& director = engine::Director::instance();
    engine::EventDispatcher& touches = director.eventDispatcher();
    const engine::Vec2 start =
        table->convertToWorldSpace({table->getContentSize().width / 2, table->getContentSize().height / 2});
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        table->reloadData();
        director.mainLoop(kFrame);
        const Clock::time_point begin = Clock::now();
        touches.touchBegan(0, start);
        for (int frame = 1; frame <= kDragFrames; ++frame) {
            touches.touchMoved(0, start + engine::Vec2(0, step * float(frame)));
            director.mainLoop(kFrame);
        }
        touches.touchEnded(0, start + engine::Vec2(0, distance));
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        frames += kDragFrames;
    }
    // The last row must have come into view: the drag went over every row.
    const auto& shown = table->getUsedCells();
    if (shown.empty() || shown.back()->getIdx() != kRooms - 1)
        state.SkipWithError("the drag did not reach the last row");
    state.counters["fps"] = seconds > 0 ? frames / seconds : 0;
    state.counters["ms_per_frame"] = frames > 0 ? seconds * 1e3 / frames : 0;
}
BENCHMARK(BM_DragOverAllRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same 600 frames with the list hidden: the window's own cost per frame (clear, swap, the display's
// copy), for comparison in the same run.
void BM_HiddenListFrames(benchmark::State& state) {
    ListFixture fixture(true);
    if (!fixture.hasWindow()) {
        state.SkipWithError("no display: the frames are drawn into a window");
        return;
    }
    fixture.list().hideAll();
    engine::Director& director = engine::Director::instance();
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        for (int frame = 0; frame < kDragFrames; ++frame) director.mainLoop(kFrame);
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        frames += kDragFrames;
    }
    state.counters["fps"] = seconds > 0 ? frames / seconds : 0;
    state.counters["ms_per_frame"] = frames > 0 ? seconds * 1e3 / frames : 0;
}
BENCHMARK(BM_HiddenListFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
