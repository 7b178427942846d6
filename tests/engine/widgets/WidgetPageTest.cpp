// The sampler's widget page builds from its generated assets and reacts to input on the null backend.
#include "engine/Director.h"
#include "engine/audio/AudioEngine.h"
#include "engine/render/Label.h"
#include "engine/widgets/TableView.h"
#include "engine/widgets/WidgetPage.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

namespace {

// Depth-first search that tests a node before its children and returns the first table in child
// order, or null if the subtree holds none. The node passed in must not be null, since its
// children are read.
engine::TableView* findTable(engine::Node* node) {
    if (auto* table = dynamic_cast<engine::TableView*>(node)) return table;
    for (engine::Node* child : node->getChildren()) {
        if (engine::TableView* table = findTable(child)) return table;
    }
    return nullptr;
}

class WidgetPageTest : public widgettest::WidgetTest {};

TEST_F(WidgetPageTest, BuildsRunsAndAnswersATapOnARow) {
    enginetest::TempDirectory directory;
    engine::AudioEngine::setInstanceBackend(engine::AudioBackendChoice::Null);
    engine::Layer* page = engine::createWidgetPage(directory.path() + "/page");
    ASSERT_NE(page, nullptr);
    scene->addChild(page);
    frames(30);
    engine::TableView* table = findTable(page);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getCellCount(), 100);
    // The point (100, 250) is in the table's own space. The tap is given in world coordinates, so
    // it is converted first and still lands on row 1 wherever the page puts the table.
    engine::Vec2 firstRow = table->convertToWorldSpace({100, 250});
    backend.tap(firstRow);
    bool found = false;
    // Direct children alone are searched, and the text must match exactly.
    for (engine::Node* child : page->getChildren()) {
        if (auto* label = dynamic_cast<engine::Label*>(child); label && label->getString() == "row 1 tapped")
            found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
