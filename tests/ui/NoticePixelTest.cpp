// The notices and the pop-up drawn from the shipped skin and layouts in a real GL context (Mesa under
// Xvfb): each panel covers the middle of the frame with its back, texts and buttons; the banner comes down
// from above the top edge; the middle notice shows its text. Screenshots are kept in the folder
// mj-notice-screens of the temporary directory for a look. Skipped without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/FileUtils.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/scene/Scene.h"
#include "tests/support/PixelFixture.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

class NoticePixelTest : public pixeltest::PixelFixture<1280, 720> {
protected:
    void prepare() override {
        const char* source = std::getenv("MJ_SOURCE_DIR");
        engine::FileUtils::instance().setSearchPaths({std::string(source ? source : ".") + "/assets"});
        ScriptDataManager::clear();
        WidgetManager::Instance().clearWidgetSkin();
        ASSERT_TRUE(WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok());
    }
    void SetUp() override {
        PixelFixture::SetUp();
        if (IsSkipped()) return;
        scene->addChild(&PopScence::Instance());
        scene->addChild(&NoticeMsg::Instance());
    }
    void TearDown() override {
        for (engine::Node* node : {static_cast<engine::Node*>(PopScence::InstanceIfExists()),
                                   static_cast<engine::Node*>(NoticeMsg::InstanceIfExists())})
            if (node) node->removeFromParent();
        PopScence::DestroyInstance();
        NoticeMsg::DestroyInstance();
        PixelFixture::TearDown();
        WidgetManager::Instance().clearWidgetSkin();
        WidgetManager::DestroyInstance();
        ScriptDataManager::clear();
        engine::TextureCache::instance().removeAllTextures();
        engine::SpriteFrameCache::instance().removeSpriteFrames();
        engine::FileUtils::instance().setSearchPaths({});
    }

    engine::Image frameAfter(float seconds, const std::string& name) {
        for (float t = 0; t < seconds; t += 0.05f) director.mainLoop(0.05f);
        engine::Image image = draw();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "mj-notice-screens";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        image.saveToFile((folder / (name + ".png")).string());
        return image;
    }
    // Distinct colours among the sampled pixels of a box (bottom left x0, y0, y up).
    static size_t colours(const engine::Image& image, int x0, int y0, int width, int height) {
        std::set<std::uint32_t> found;
        for (int y = y0; y < y0 + height; y += 2)
            for (int x = x0; x < x0 + width; x += 2) found.insert(rgbAt(image, x, y));
        return found.size();
    }
    static int lit(const engine::Image& image, int x0, int y0, int width, int height) {
        int count = 0;
        for (int y = y0; y < y0 + height; y += 2)
            for (int x = x0; x < x0 + width; x += 2) count += rgbAt(image, x, y) != 0;
        return count;
    }
};

TEST_F(NoticePixelTest, NothingIsDrawnBeforeAnythingIsShown) {
    const engine::Image image = frameAfter(0.1f, "notice_none");
    EXPECT_EQ(lit(image, 0, 0, kWidth, kHeight), 0);
}

TEST_F(NoticePixelTest, EachPanelCoversTheMiddleWithItsBackTextsAndButtons) {
    // A light screen under the pop-up, so that its dimming shows.
    scene->addChild(engine::LayerColor::create(engine::Color4B(200, 200, 200, 255), kWidth, kHeight), -1);
    PopScence& pop = PopScence::Instance();
    pop.showAccessPlane("确定要解散房间吗？", nullptr, nullptr);
    const engine::Image access = frameAfter(0.5f, "pop_access");
    pop.showZuoBiTipPlane("有玩家 IP 相同，是否解散房间？", nullptr, nullptr);
    const engine::Image warning = frameAfter(0.5f, "pop_same_ip");
    pop.showIPInfo("玩家一号", "000042", "192.168.1.20", "", 5000000000LL, 42);
    const engine::Image card = frameAfter(0.5f, "pop_card");
    for (const engine::Image* image : {&access, &warning, &card}) {
        // The panel's back stands in the middle, the dim layer around it.
        EXPECT_NE(rgbAt(*image, 640, 200), rgbAt(*image, 40, 40));
        const pixeltest::Rgb corner = at(*image, 40, 40);
        EXPECT_GT(corner.r, 40) << "dimmed, not hidden";
        EXPECT_LT(corner.r, 140) << "the dim layer";
        EXPECT_GT(colours(*image, 340, 200, 600, 320), 20u) << "texts and buttons on the back";
    }
}

TEST_F(NoticePixelTest, TheBannerComesDownFromAboveTheTopEdgeAndTheNoticeShowsInTheMiddle) {
    NoticeMsg& notice = NoticeMsg::Instance();
    notice.ShowTopMsg("网络不稳定，正在重新连接……");
    const engine::Image start = frameAfter(0.05f, "notice_banner_start");
    const engine::Image down = frameAfter(1.0f, "notice_banner_down");
    EXPECT_LT(lit(start, 190, 660, 900, 60), lit(down, 190, 660, 900, 60) / 4) << "still above the edge";
    EXPECT_EQ(lit(down, 190, 660, 900, 60), 450 * 30) << "the banner covers its strip";
    EXPECT_GT(colours(down, 190, 660, 900, 60), 4u) << "its text";
    notice.ShowNoticeMsg("房间已满，请稍后再试。");
    const engine::Image middle = frameAfter(1.0f, "notice_middle");
    EXPECT_GT(colours(middle, 260, 318, 760, 84), 4u);
    const engine::Image gone = frameAfter(4.5f, "notice_gone");
    EXPECT_EQ(lit(gone, 0, 0, kWidth, kHeight), 0) << "both hidden again";
}

}  // namespace
