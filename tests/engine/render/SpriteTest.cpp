// Sprite sheets into the frame cache, sprites from files, textures and frames, and frame animation on
// the null backend.
#include <gtest/gtest.h>

#include "engine/render/Animation.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteFrame.h"
#include "engine/scene/Actions.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/HeadlessScene.h"

namespace {

using engine::Rect;
using engine::Size;
using engine::Sprite;
using engine::SpriteFrame;
using engine::SpriteFrameCache;

// The frame and texture caches are singletons that outlive a test, so this fixture empties both
// after each one. The exact cache sizes checked below depend on that. The tests load a sheet
// through the cache and then read the result either from the frames or from sprites built on them.
class SpriteSheetTest : public testsupport::HeadlessSceneTest {
protected:
    // The path returned by sampleAssets() is dropped because the call matters for its side effect:
    // it puts the sample files on the search path, so names such as kSheetPlist and kSheetImage
    // load without a directory.
    void SetUp() override {
        HeadlessSceneTest::SetUp();
        rendertest::sampleAssets();
    }
    // Clears in reverse order of dependence: frames refer to textures, so they go before the
    // textures, and the base fixture is torn down last.
    void TearDown() override {
        SpriteFrameCache::instance().removeSpriteFrames();
        engine::TextureCache::instance().removeAllTextures();
        HeadlessSceneTest::TearDown();
    }
    SpriteFrameCache& cache = SpriteFrameCache::instance();
};

TEST_F(SpriteSheetTest, LoadsFramesWithRotationAndSizes) {
    ASSERT_TRUE(cache.addSpriteFramesWithFile(engine::samples::kSheetPlist));
    EXPECT_TRUE(cache.isSpriteFramesWithFileLoaded(engine::samples::kSheetPlist));
    // The five are walk_0.png to walk_3.png and badge.png, the names used across these tests.
    EXPECT_EQ(cache.size(), 5u);
    SpriteFrame* walk = cache.getSpriteFrameByName("walk_2.png");
    ASSERT_NE(walk, nullptr);
    // The walk frames are 64 units wide, so the one with index 2 starts at x = 2 * 64 = 128.
    EXPECT_EQ(walk->rect(), Rect(128, 0, 64, 64));
    EXPECT_FALSE(walk->isRotated());
    SpriteFrame* badge = cache.getSpriteFrameByName("badge.png");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isRotated());
    // The badge is stored turned in the sheet, yet its original size is reported upright, 96 wide
    // and 32 high.
    EXPECT_EQ(badge->originalSize(), Size(96, 32));
    // Frames of one sheet share a single texture object, so comparing the pointers is enough.
    EXPECT_EQ(badge->texture(), walk->texture());

    // The sprite takes both facts from the frame: the upright size for layout and the rotated flag
    // for reading the texture.
    Sprite* sprite = Sprite::createWithSpriteFrameName("badge.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(96, 32));
    EXPECT_TRUE(sprite->isTextureRectRotated());
    EXPECT_TRUE(sprite->isFrameDisplayed(badge));

    // Removing by sheet name has to undo two things, the frames and the record that the sheet is
    // loaded. If the record stayed, the sheet would still be reported as loaded with its frames
    // gone.
    cache.removeSpriteFramesFromFile(engine::samples::kSheetPlist);
    EXPECT_EQ(cache.getSpriteFrameByName("walk_2.png"), nullptr);
    EXPECT_FALSE(cache.isSpriteFramesWithFileLoaded(engine::samples::kSheetPlist));
}

TEST_F(SpriteSheetTest, SkipsMalformedFramesAndKeepsTheGoodOnes) {
    enginetest::TempDirectory directory;
    // The image is written first, so that the sheet copied beside it in the next step has a
    // texture to load.
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("mixed_frames.png"), 32, 32, 9, 9, 9));
    // The lambda runs at once and reads the fixture as raw characters, whitespace included. If the
    // fixture can't be opened, for instance because MJ_SOURCE_DIR is unset and the working
    // directory is not the source root, the text is empty and the checks below fail.
    directory.write("mixed_frames.plist", [] {
        std::ifstream in(rendertest::fixturePath("mixed_frames.plist"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    // EXPECT is used inside the lambda because a failing ASSERT would leave just the lambda, not
    // the test.
    std::string log = rendertest::capturedLog(
        [&] { EXPECT_TRUE(cache.addSpriteFramesWithFile(directory.file("mixed_frames.plist"))); });
    // Bad entries don't fail the load: the call returns true, the log gives their number and one
    // frame remains.
    EXPECT_NE(log.find("skipped 3 malformed frames"), std::string::npos) << log;
    EXPECT_EQ(cache.size(), 1u);
    SpriteFrame* good = cache.getSpriteFrameByName("good.png");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->offset(), engine::Vec2(1, -1));
    EXPECT_EQ(good->originalSize(), Size(20, 12));
    // The trimmed rectangle sits centred in the source size, moved by the offset.
    Sprite* sprite = Sprite::createWithSpriteFrame(good);
    // Worked through: x = (20 - 16) / 2 + 1 = 3 and y = (12 - 8) / 2 - 1 = 1, with the 16 by 8
    // trimmed size unchanged.
    EXPECT_EQ(sprite->getQuadRect(), Rect(3, 1, 16, 8));
}

TEST_F(SpriteSheetTest, RefusesSheetsWithoutFramesOrTexture) {
    enginetest::TempDirectory directory;
    // This sheet lacks the frames dictionary but gets a matching image in the next step, so a
    // missing texture can't be the reason for its refusal.
    directory.write("noframes.plist", "<plist><dict><key>metadata</key><dict/></dict></plist>");
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("noframes.png"), 8, 8, 1, 1, 1));
    // The reverse case: a frames dictionary is present, but no texture is named and no
    // notexture.png is written.
    directory.write("notexture.plist", "<plist><dict><key>frames</key><dict/></dict></plist>");
    // Here a texture is named, but by a relative path that climbs out of the sheet's own
    // directory.
    directory.write("escape.plist",
                    "<plist><dict><key>frames</key><dict/><key>metadata</key><dict><key>textureFileName</key>"
                    "<string>../../etc/x.png</string></dict></dict></plist>");
    std::string log = rendertest::capturedLog([&] {
        EXPECT_FALSE(cache.addSpriteFramesWithFile(directory.file("noframes.plist")));
        EXPECT_FALSE(cache.addSpriteFramesWithFile(directory.file("notexture.plist")));
        EXPECT_FALSE(cache.addSpriteFramesWithFile(directory.file("escape.plist")));
        EXPECT_FALSE(cache.addSpriteFramesWithFile(directory.file("missing.plist")));
    });
    EXPECT_NE(log.find("no frames dictionary"), std::string::npos) << log;
    // A refused sheet leaves nothing behind in the frame cache.
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(SpriteSheetTest, SpriteFromFileTextureAndRect) {
    // A file that can't be found gives null, so callers have to check before using the sprite.
    EXPECT_EQ(Sprite::create("no-such-image.png"), nullptr);
    Sprite* whole = Sprite::create(engine::samples::kSheetImage);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getContentSize(), Size(256, 256));
    EXPECT_EQ(whole->getAnchorPoint(), engine::Vec2(0.5f, 0.5f));
    // A sprite on part of a texture takes its size from the rectangle, not from the 256 by 256
    // image. Changing the rectangle later resizes the sprite as well.
    Sprite* part = Sprite::createWithTexture(whole->getTexture(), Rect(64, 0, 64, 32));
    EXPECT_EQ(part->getContentSize(), Size(64, 32));
    part->setTextureRect(Rect(0, 0, 10, 12));
    EXPECT_EQ(part->getContentSize(), Size(10, 12));
    part->setFlippedX(true);
    EXPECT_TRUE(part->isFlippedX());
    part->setColor({255, 0, 0});
    EXPECT_EQ(part->getDisplayedColor(), (engine::Color3B{255, 0, 0}));
}

TEST_F(SpriteSheetTest, AnimateShowsFramesInTimeAndRestoresTheOriginal) {
    ASSERT_TRUE(cache.addSpriteFramesWithFile(engine::samples::kSheetPlist));
    // The sprite starts on a frame that is not part of the animation, so the restore at the end
    // can't be mistaken for a leftover walk frame.
    Sprite* sprite = Sprite::createWithSpriteFrameName("badge.png");
    scene->addChild(sprite);
    engine::Animation* animation = engine::Animation::create();
    for (int index = 0; index < 4; ++index) {
        ASSERT_TRUE(animation->addSpriteFrameWithName("walk_" + std::to_string(index) + ".png"));
    }
    // An unknown name is refused and adds nothing. The duration check confirms it: four frames at
    // 0.25 s make 1.0 s, while a fifth would make 1.25 s.
    EXPECT_FALSE(animation->addSpriteFrameWithName("no-such-frame"));
    animation->setDelayPerUnit(0.25f);
    animation->setLoops(2);
    animation->setRestoreOriginalFrame(true);
    EXPECT_FLOAT_EQ(animation->getDuration(), 1.0f);
    engine::Animate* animate = engine::Animate::create(animation);
    ASSERT_NE(animate, nullptr);
    // The action covers both loops, 2 * 1.0 s, whereas the animation's own duration is that of a
    // single loop.
    EXPECT_FLOAT_EQ(animate->getDuration(), 2.0f);
    sprite->runAction(animate);

    // Looks the frame up by name at each call, so the sheet must stay in the cache until the last
    // check.
    auto shows = [&](const char* name) { return sprite->isFrameDisplayed(cache.getSpriteFrameByName(name)); };
    frames(1);  // 0.25 s into the first loop
    EXPECT_TRUE(shows("walk_1.png"));
    frames(1);  // 0.5 s
    EXPECT_TRUE(shows("walk_2.png"));
    frames(2);  // 1.0 s: the second loop starts over
    EXPECT_TRUE(shows("walk_0.png"));
    frames(3);  // 1.75 s
    EXPECT_TRUE(shows("walk_3.png"));
    // Two more steps of 0.25 s bring the time to 2.25 s, past the 2.0 s end, so the action has
    // finished and removed itself.
    frames(2);  // done: the original frame is back
    EXPECT_TRUE(shows("badge.png"));
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
}

TEST_F(SpriteSheetTest, AnimateReverseAndRefusals) {
    ASSERT_TRUE(cache.addSpriteFramesWithFile(engine::samples::kSheetPlist));
    EXPECT_EQ(engine::Animate::create(nullptr), nullptr);
    // An animation without frames is refused just like a null one.
    EXPECT_EQ(engine::Animate::create(engine::Animation::create()), nullptr);
    std::vector<SpriteFrame*> list = {cache.getSpriteFrameByName("walk_0.png"),
                                      cache.getSpriteFrameByName("walk_1.png")};
    // The reference keeps the action alive while frames are stepped, since it is cloned near the
    // end of the test.
    engine::RefPtr<engine::Animate> forward =
        engine::Animate::create(engine::Animation::createWithSpriteFrames(list, 0.5f));
    engine::Animate* backward = forward->reverse();
    ASSERT_NE(backward, nullptr);
    // Starting on list[0] makes the first check meaningful: list[1] can appear only if the
    // reversed action has put it there.
    Sprite* sprite = Sprite::createWithSpriteFrame(list[0]);
    scene->addChild(sprite);
    sprite->runAction(backward);
    frames(1);
    EXPECT_TRUE(sprite->isFrameDisplayed(list[1]));
    // Five steps make 1.25 s in total, beyond the two frames of 0.5 s each.
    frames(4);
    // Without restore the last frame stays.
    EXPECT_TRUE(sprite->isFrameDisplayed(list[0]));
    // On a node that is not a sprite it only takes its time.
    engine::Node* plain = engine::Node::create();
    scene->addChild(plain);
    plain->runAction(forward->clone());
    frames(5);
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0u);
}

}  // namespace
