// A table view of 10,000 rows scrolled by touch drags (with the release speed carrying it on) for 600
// frames on the null backend. Reported per frame: the update time; as counters: the cells made in all
// (bounded by the rows in view plus a few, since rows leaving the view are reused) and the rows shown.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "engine/Director.h"
#include "engine/render/Label.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"
#include "engine/widgets/TableView.h"

namespace {

using namespace engine;

constexpr long kRows = 10000;
constexpr float kRowHeight = 44;
constexpr Size kViewSize{320, 480};

class Rows : public TableViewDataSource {
public:
    long numberOfCellsInTableView(TableView*) override { return kRows; }
    Size cellSizeForTable(TableView*) override { return {kViewSize.width, kRowHeight}; }
    TableViewCell* tableCellAtIndex(TableView* table, long idx) override {
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            cell = TableViewCell::create();
            cell->setContentSize({kViewSize.width, kRowHeight});
            Label* label = Label::createWithSystemFont("", "", 18);
            label->setPosition(kViewSize.width / 2, kRowHeight / 2);
            cell->addChild(label, 0, 1);
            ++created;
        }
        if (auto* label = dynamic_cast<Label*>(cell->getChildByTag(1)))
            label->setString("Row " + std::to_string(idx));
        return cell;
    }
    long created = 0;
};

void BM_TableViewScroll(benchmark::State& state) {
    Director& director = Director::instance();
    director.restart();
    NullBackend backend;
    Scene* scene = Scene::create();
    director.runWithScene(scene);
    backend.runFrames(1);
    Rows rows;
    TableView* table = TableView::create(&rows, kViewSize);
    table->setBounceEnabled(true);
    table->setPosition(100, 100);
    scene->addChild(table);
    backend.runFrames(1);

    // A drag: the finger goes up 14 points a frame for 40 frames, then lifts for 20 frames of coasting.
    const Vec2 start(260, 200);
    long frame = 0;
    std::size_t mostShown = 0;
    for (auto _ : state) {
        long phase = frame % 60;
        if (phase == 0) backend.touchBegan(start);
        if (phase > 0 && phase <= 40) backend.touchMoved(start + Vec2(0, 14.0f * static_cast<float>(phase)));
        if (phase == 40) backend.touchEnded(start + Vec2(0, 14.0f * 40));
        backend.runFrames(1);
        mostShown = std::max(mostShown, table->getUsedCells().size());
        ++frame;
    }
    long visible = static_cast<long>(kViewSize.height / kRowHeight) + 2;
    state.counters["cells_created"] = static_cast<double>(rows.created);
    state.counters["most_rows_shown"] = static_cast<double>(mostShown);
    state.counters["scrolled_to_row"] =
        static_cast<double>(table->getUsedCells().empty() ? 0 : table->getUsedCells().front()->getIdx());
    if (rows.created > visible + 3)
        state.SkipWithError("cells are not reused: more cells made than rows in view");
    director.restart();
}

BENCHMARK(BM_TableViewScroll)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
