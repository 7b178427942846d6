// SAX reader throughput on a layout-like document of widget elements with attributes and text.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/xml/SaxParser.h"

namespace {

// Each widget adds a Button with five attributes and a nested Label with two, inside one Root with
// a single attribute. So 100 widgets give 201 elements and 701 attributes.
std::string layoutDocument(int widgets) {
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root Name=\"Screen\">\n";
    for (int i = 0; i < widgets; ++i) {
        document += "  <Button Name=\"Button_" + std::to_string(i) +
                    "\" Pos=\"120 340\" Size=\"200 80\" Normal=\"ui/button.png\" Press=\"ui/button_on.png\">"
                    "<Label Text=\"Item " +
                    std::to_string(i) + "\" Font=\"fonts/main.ttf\">caption</Label></Button>\n";
    }
    return document + "</Root>\n";
}

class Counter : public engine::SaxDelegate {
public:
    // Does almost nothing per element, so the time measured is mostly the parser's. The sum is not
    // reset between parses and keeps growing over the iterations.
    void startElement(std::string_view, const engine::SaxAttributes& attributes) override {
        attributeCount += attributes.size();
    }
    size_t attributeCount = 0;
};

void BM_SaxParseLayout(benchmark::State& state) {
    // Built before the loop, so string assembly is not timed.
    std::string document = layoutDocument(static_cast<int>(state.range(0)));
    Counter counter;
    engine::SaxParser parser;
    parser.setDelegate(&counter);
    for (auto _ : state) {
        bool ok = parser.parseBuffer(document, "bench");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
    // Worked out from the argument, not counted: two elements per widget plus Root.
    state.counters["elements"] = static_cast<double>(state.range(0) * 2 + 1);
}
BENCHMARK(BM_SaxParseLayout)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
