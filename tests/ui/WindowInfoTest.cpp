// Screen scaling: the 1280 x 720 fallback for an absent design size, and the conversions to the window.
#include <gtest/gtest.h>

#include "engine/Director.h"
#include "tests/support/LogCapture.h"
#include "ui/WindowInfo.h"

namespace {

// Each test needs a WindowInfo built after it has set the window size, so the singleton is
// destroyed before and after. The Director is shared too and gets its 1280 x 720 back, or the next
// test would start with this one's window.
class WindowInfoTest : public ::testing::Test {
protected:
    void SetUp() override { FvSingleton<WindowInfo>::DestroyInstance(); }
    void TearDown() override {
        FvSingleton<WindowInfo>::DestroyInstance();
        engine::Director::instance().setWinSize({1280, 720});
    }
};

TEST_F(WindowInfoTest, AbsentUseSizeFallsBackTo1280By720WithALogLine) {
    uitest::LogCapture log;
    engine::Director::instance().setWinSize({1280, 720});
    WindowInfo& info = WindowInfo::Instance();
    EXPECT_EQ(info.getUseSize(), engine::Size(1280, 720));
    EXPECT_EQ(log.count("WindowInfo: UseWidth or UseHeight missing, using 1280 x 720"), 1u);
    EXPECT_EQ(info.getCenter(), engine::Vec2(640, 360));
    EXPECT_FLOAT_EQ(info.getChangeWidthScale(), 1);
    EXPECT_FLOAT_EQ(info.getChangeHeightScale(), 1);
}

TEST_F(WindowInfoTest, ConversionsUseTheWindowSizeCapturedAtCreation) {
    engine::Director::instance().setWinSize({1920, 1440});
    WindowInfo& info = WindowInfo::Instance();
    // Changed only after Instance() has run; reading the Director live would give 100 x 100 below.
    engine::Director::instance().setWinSize({100, 100});
    EXPECT_EQ(info.getWinSize(), engine::Size(1920, 1440));
    // Each axis has its own factor: 100 * 1920 / 1280 = 150 and 50 * 1440 / 720 = 100.
    EXPECT_EQ(info.getRealPos({100, 50}), engine::Vec2(150, 100));
    EXPECT_EQ(info.getRealSize({640, 360}), engine::Size(960, 720));
    // A 4:3 window under a 16:9 design.
    EXPECT_FLOAT_EQ(info.getChangeWidthScale(), (1280.0f / 720) / (1920.0f / 1440));
    // 0.5625 / 0.75 = 0.75, the inverse of the width scale's 1.333.
    EXPECT_FLOAT_EQ(info.getChangeHeightScale(), (720.0f / 1280) / (1440.0f / 1920));
    info.setShowSize({10, 20});
    EXPECT_EQ(info.getShowSize(), engine::Size(10, 20));
}

}  // namespace
