// The record list drawn in a real GL context over the home screen (Mesa under Xvfb): the rows of rooms with
// their separators, then a room's hands with their replay buttons. The screenshots are kept in the test's
// build folder for a look. Skipped without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordListSupport.h"
#include "app/KXGame.h"
#include "app/KXScenceManager.h"
#include "engine/FileUtils.h"
#include "engine/Settings.h"
#include "engine/render/SpriteFrame.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "record/DBZhanJiScence.h"
#include "tests/support/ClientState.h"
#include "tests/support/PixelFixture.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetManager.h"

namespace {

using namespace recordtest;
using pixeltest::Rgb;

class RecordListPixelTest : public pixeltest::PixelFixture<1280, 720> {
protected:
    void prepare() override {
        pinTimeZone();
        m_data = testsupport::prepareClientState("mj-record-pixels");
        ASSERT_FALSE(m_data.empty());
        // Nothing listens there: the hands request of the test fails at once and harmlessly.
        ::setenv("MJ_LOGIN_ADDRESS", "127.0.0.1", 1);
        ::setenv("MJ_LOGIN_PORT", "1", 1);
    }
    void SetUp() override {
        PixelFixture::SetUp();
        if (IsSkipped()) return;
        KXGame* game = KXGame::create();
        ASSERT_NE(game, nullptr);
        scene->addChild(game);
        director.mainLoop(0);
        KXScenceManager::Instance().InHomeScence();
    }
    void TearDown() override {
        KXScenceManager::DestroyAll();
        PixelFixture::TearDown();
        testsupport::releaseClientState(m_data);
        ::unsetenv("MJ_LOGIN_ADDRESS");
        ::unsetenv("MJ_LOGIN_PORT");
    }

    engine::Image screenshot(const std::string& name) {
        director.mainLoop(0.0f);
        engine::Image image = draw();
        image.saveToFile(std::string(MJ_SCREENSHOT_DIR) + "/" + name + ".png");
        return image;
    }

    std::string m_data;
};

// The table lies at (50, 30) on screen, 550 high, rows of 185 from its top (y 580) down.
constexpr int kTableLeft = 50;
constexpr int kTableTop = 580;
constexpr int kRow = 185;

TEST_F(RecordListPixelTest, RoomRowsThenHandRowsAreDrawnWithTheirPictures) {
    DBZhanJiScence& list = DBZhanJiScence::Instance();
    list.recurrence();
    const std::string gb = "\xD5\xC5\xC8\xFD";
    tagGameRecordData rooms{
        roomList({roomRecord(123456, {{1, "A" + gb, 12}, {2, "B", -4}, {3, "C", -8}, {4, "D", 0}},
                             kMarch5th2024At090703),
                  roomRecord(234567, {{1, gb, 3}, {2, "B", -3}, {3, "C", 0}}, 1709700000),
                  roomRecord(345678, {{1, "A", 0}}, 1709800000)})};
    list.onGPBackGameRecordList(&rooms);
    const engine::Image roomRows = screenshot("record_list_rooms");
    for (int row = 0; row < 2; ++row) {
        // The separator, 10 above the row's bottom: the list's dark red.
        const Rgb line = at(roomRows, 640, kTableTop - (row + 1) * kRow + 10);
        EXPECT_GT(line.r, 100) << "row " << row;
        EXPECT_LT(line.g, 60) << "row " << row;
    }
    // Room rows have no replay button: the paper shows where it would be.
    const Rgb paper = at(roomRows, kTableLeft + 1075, kTableTop - kRow / 2);
    EXPECT_GT(paper.g, 200);

    list.mission().GetPrivateRandTotalRecord(123456, 0);
    std::vector<tagGameRecordData> hands{{handRecord({4, -2, -2, 0}, kMarch5th2024At090703)},
                                         {handRecord({6, -2, -4, 0}, 1709630000)}};
    list.onGPBackGameTotalRecordLine(&hands);
    ASSERT_EQ(list.openRoom(), 0);
    const engine::Image handRows = screenshot("record_list_hands");
    for (int row = 0; row < 2; ++row) {
        // The replay button's gold beside its red disc.
        const Rgb button = at(handRows, kTableLeft + 1000 + 20, kTableTop - row * kRow - kRow / 2);
        EXPECT_GT(button.r, 150) << "row " << row;
        EXPECT_LT(button.b, 120) << "row " << row;
    }
}

}  // namespace
