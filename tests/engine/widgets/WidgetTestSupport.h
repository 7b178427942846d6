// Shared pieces of the widget tests: the generated widget assets (written once per test program into a
// temporary directory on the search path) and a running scene on the null backend.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/widgets/WidgetAssets.h"
#include "tests/support/HeadlessScene.h"

namespace widgettest {

// The directory of the widget assets, with a trailing '/'.
inline const std::string& assets() {
    return testsupport::generatedDirectory(
        [](const std::string& path) { return engine::widgetassets::writeWidgetAssets(path); });
}

class WidgetTest : public testsupport::HeadlessSceneTest {
protected:
    void prepare() override { assets(); }
};

}  // namespace widgettest
