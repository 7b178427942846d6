// Shared pieces of the widget tests: the generated widget assets (written once per test program into a
// temporary directory on the search path) and a running scene on the null backend.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/FileUtils.h"
#include "engine/widgets/WidgetAssets.h"
#include "tests/engine/SceneFixture.h"
#include "tests/engine/TempDirectory.h"

namespace widgettest {

// The directory of the widget assets, with a trailing '/'.
inline const std::string& assets() {
    static std::unique_ptr<enginetest::TempDirectory> directory;
    static std::string path;
    if (!directory) {
        directory = std::make_unique<enginetest::TempDirectory>();
        path = directory->path() + "/";
        if (!engine::widgetassets::writeWidgetAssets(path)) ADD_FAILURE() << "cannot write the widget assets";
        engine::FileUtils::instance().addSearchPath(path);
    }
    return path;
}

class WidgetTest : public enginetest::SceneTest {
protected:
    void SetUp() override {
        assets();
        SceneTest::SetUp();
    }
};

}  // namespace widgettest
