// Geometry of progress timers (bar extents, radial sweep area and order), the ProgressTo action, the
// nine-slice patches and the motion streak's trail.
#include <cmath>

#include "engine/render/Sprite.h"
#include "engine/widgets/MotionStreak.h"
#include "engine/widgets/ProgressTimer.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/WidgetAssets.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

namespace {

using engine::ProgressTimer;
using engine::Rect;
using engine::Vec2;
namespace wa = engine::widgetassets;

// Checks widget geometry as numbers, without comparing pixels. Timer tests set a type, midpoint,
// direction and percentage, then read the vertices back in a unit square whose y axis points up.
// The nine-slice test reads patch rectangles in the same direct way. The action and the motion
// streak depend on time, so those tests add their node to the scene and step it with frames().
class ProgressTimerTest : public widgettest::WidgetTest {
protected:
    ProgressTimer* makeTimer(ProgressTimer::Type type) {
        ProgressTimer* timer = ProgressTimer::create(engine::Sprite::create(wa::kSquare));
        timer->setType(type);
        return timer;
    }
    // The area of the fan (shoelace formula over the rim, closed through the midpoint).
    static float fanArea(const std::vector<ProgressTimer::Vertex>& vertices) {
        // Sums the cross products of neighbouring points, which gives twice the signed area. A
        // clockwise fan comes out negative, hence the fabs: the quarter fan (0.5, 0.5), (0.5, 1),
        // (1, 1), (1, 0.5) sums to -0.5, an area of 0.25.
        float twice = 0;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // The modulo joins the last rim point back to vertex 0, the midpoint.
            Vec2 a = vertices[i].position, b = vertices[(i + 1) % vertices.size()].position;
            twice += a.x * b.y - b.x * a.y;
        }
        return std::fabs(twice) / 2;
    }
};

struct BarCase {
    const char* name;
    Vec2 midpoint;
    // An axis with rate 1 grows with the percentage, and an axis with rate 0 keeps its full
    // extent.
    Vec2 rate;
    bool reverse;
    float percent;
    // Holds x, y, width and height, so {0.75, 0, 0.25, 1} covers x from 0.75 to 1.
    Rect shown;  // normalised
};

class BarTest : public ProgressTimerTest, public testing::WithParamInterface<BarCase> {};

TEST_P(BarTest, ShowsThePartGrownFromTheMidpoint) {
    const BarCase& test = GetParam();
    ProgressTimer* timer = makeTimer(ProgressTimer::Type::Bar);
    timer->setMidpoint(test.midpoint);
    timer->setBarChangeRate(test.rate);
    timer->setReverseDirection(test.reverse);
    timer->setPercentage(test.percent);
    const auto& vertices = timer->getVertices();
    ASSERT_EQ(vertices.size(), 4u);
    // Vertex 0 is the lower left corner and vertex 3 the upper right one; together they fix the
    // rectangle.
    EXPECT_NEAR(vertices[0].position.x, test.shown.minX(), 1e-5);
    EXPECT_NEAR(vertices[0].position.y, test.shown.minY(), 1e-5);
    EXPECT_NEAR(vertices[3].position.x, test.shown.maxX(), 1e-5);
    EXPECT_NEAR(vertices[3].position.y, test.shown.maxY(), 1e-5);
}

// From the centre with rate 1 on both axes, 50 percent spans 0.25 to 0.75 each way. Reversing a
// bar whose midpoint is at x = 0 makes it grow from x = 1, so its quarter equals that of the
// right-to-left case.
INSTANTIATE_TEST_SUITE_P(
    Bars, BarTest,
    testing::Values(
        BarCase{"LeftToRightHalf", {0, 0.5f}, {1, 0}, false, 50, {0, 0, 0.5f, 1}},
        BarCase{"RightToLeftQuarter", {1, 0.5f}, {1, 0}, false, 25, {0.75f, 0, 0.25f, 1}},
        BarCase{"ReversedGrowsFromTheOtherSide", {0, 0.5f}, {1, 0}, true, 25, {0.75f, 0, 0.25f, 1}},
        BarCase{"BottomUp", {0.5f, 0}, {0, 1}, false, 40, {0, 0, 1, 0.4f}},
        BarCase{"FromTheCentreBothWays", {0.5f, 0.5f}, {1, 1}, false, 50, {0.25f, 0.25f, 0.5f, 0.5f}},
        BarCase{"Full", {0, 0}, {1, 0}, false, 100, {0, 0, 1, 1}}),
    [](const testing::TestParamInfo<BarCase>& info) { return info.param.name; });

TEST_F(ProgressTimerTest, RadialSweepEndsAtTheAngleOfThePercentage) {
    ProgressTimer* timer = makeTimer(ProgressTimer::Type::Radial);
    // Every eighth of a turn from the centre cuts the square into equal triangles.
    for (float percent : {12.5f, 25.0f, 37.5f, 50.0f, 62.5f, 75.0f, 87.5f, 100.0f}) {
        timer->setPercentage(percent);
        // Area matches the percentage only at these steps, where each triangle has 0.5 * 0.5 / 2 =
        // 0.125. Between them the area is not proportional to the angle, so the next loop measures
        // the angle itself.
        EXPECT_NEAR(fanArea(timer->getVertices()), percent / 100, 1e-4) << percent;
    }
    for (float percent : {1.0f, 30.0f, 60.0f, 99.0f}) {
        timer->setPercentage(percent);
        Vec2 end = timer->getVertices().back().position - Vec2(0.5f, 0.5f);
        // The arguments are swapped on purpose: atan2(x, y) is zero straight up and grows
        // clockwise, like the sweep.
        float angle = std::atan2(end.x, end.y);
        // The left half comes out negative: 60 percent gives about -2.51, and a full turn more
        // makes it the expected 3.77.
        if (angle < 0) angle += 2 * 3.14159265f;
        EXPECT_NEAR(angle, percent / 100 * 2 * 3.14159265f, 1e-4) << percent;
        float rim = std::fmax(std::fabs(end.x), std::fabs(end.y));
        EXPECT_NEAR(rim, 0.5f, 1e-5) << "on the border";
    }
    timer->setPercentage(0);
    EXPECT_TRUE(timer->getVertices().empty());
    timer->setPercentage(250);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 100);
    // NaN fails every ordered comparison, so clamping alone need not catch it; it has to end up as
    // 0.
    timer->setPercentage(std::nanf(""));
    EXPECT_FLOAT_EQ(timer->getPercentage(), 0);
}

TEST_F(ProgressTimerTest, RadialSweepsClockwiseFromTwelveAndBackWhenReversed) {
    ProgressTimer* timer = makeTimer(ProgressTimer::Type::Radial);
    timer->setPercentage(25);
    std::vector<Vec2> points;
    for (const auto& vertex : timer->getVertices()) points.push_back(vertex.position);
    // The midpoint, the start at the top centre, the corner passed on the way, and the end of the
    // sweep. Without the corner point the fan would cut across the square.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], Vec2(0.5f, 0.5f));
    EXPECT_EQ(points[1], Vec2(0.5f, 1));
    EXPECT_EQ(points[2], Vec2(1, 1));
    EXPECT_NEAR(points[3].x, 1, 1e-5);
    EXPECT_NEAR(points[3].y, 0.5f, 1e-5);
    timer->setReverseDirection(true);
    // Read without setting the percentage again: changing the direction must be enough to refresh
    // the vertices.
    const auto& reversed = timer->getVertices();
    ASSERT_EQ(reversed.size(), 4u);
    EXPECT_EQ(reversed[2].position, Vec2(0, 1));
    EXPECT_NEAR(reversed[3].position.x, 0, 1e-5);
    // An off-centre midpoint on a corner still covers the right share.
    timer->setReverseDirection(false);
    timer->setMidpoint({0, 0});
    timer->setPercentage(25);
    // The percentage sets the angle, not the area: from the lower left corner, the 90 degrees
    // between up and right already contain the whole square.
    EXPECT_NEAR(fanArea(timer->getVertices()), 1, 1e-4) << "the quarter turn from a corner covers the square";
}

TEST_F(ProgressTimerTest, ProgressToMovesThePercentageOverItsDuration) {
    ProgressTimer* timer = makeTimer(ProgressTimer::Type::Bar);
    timer->setPercentage(20);
    scene->addChild(timer);
    timer->runAction(engine::ProgressTo::create(1, 60));
    frames(2);
    // Two frames make up half of the one-second action: 20 + 0.5 * (60 - 20) = 40. The later
    // frames must stop at 60 without overshooting.
    EXPECT_NEAR(timer->getPercentage(), 40, 1e-4);
    frames(3);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 60);
    EXPECT_EQ(timer->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(ProgressTimer::create(nullptr), nullptr);
}

TEST_F(ProgressTimerTest, NineSliceCornersKeepTheirSize) {
    // The rectangle is the stretchable middle of the 48 x 48 image, which leaves caps of 12 on
    // every side.
    engine::Scale9Sprite* panel = engine::Scale9Sprite::create(wa::kPanel, Rect(12, 12, 24, 24));
    ASSERT_NE(panel, nullptr);
    panel->setPreferredSize({200, 100});
    const auto& patches = panel->getPatches();
    ASSERT_EQ(patches.size(), 9u);
    // Bottom-left first, rows going up.
    EXPECT_EQ(patches[0].local, Rect(0, 0, 12, 12));
    // Local y runs up but texel y runs down, so the bottom row of patches reads from texel row 36.
    EXPECT_EQ(patches[0].texels, Rect(0, 36, 12, 12));
    // The middle takes what the caps leave: 200 - 24 = 176 by 100 - 24 = 76.
    EXPECT_EQ(patches[4].local, Rect(12, 12, 176, 76));
    EXPECT_EQ(patches[8].local, Rect(188, 88, 12, 12));
    EXPECT_EQ(patches[8].texels, Rect(36, 0, 12, 12));
    // Smaller than its caps: the corners shrink in proportion and the middle disappears.
    panel->setPreferredSize({12, 12});
    // The caps need 24 but only 12 is available, so they are halved to 6. Patches without any
    // extent are left out, and index 3 becomes the top right corner.
    ASSERT_EQ(panel->getPatches().size(), 4u);
    EXPECT_EQ(panel->getPatches()[3].local, Rect(6, 6, 6, 6));
    // Flipped: the top-left texels land at the top right.
    panel->setPreferredSize({100, 100});
    panel->setFlippedX(true);
    EXPECT_EQ(panel->getPatches()[6].local, Rect(88, 88, 12, 12));
    EXPECT_EQ(panel->getPatches()[6].texels, Rect(0, 0, 12, 12));
    EXPECT_EQ(engine::Scale9Sprite::create("missing.png"), nullptr);
}

TEST_F(ProgressTimerTest, MotionStreakKeepsRecentPointsOnly) {
    engine::MotionStreak* streak = engine::MotionStreak::create(1.0f, 5, 8, {255, 255, 255});
    scene->addChild(streak);
    frames(1);
    ASSERT_EQ(streak->getPoints().size(), 1u);
    // A move of 3 is below the minimum segment of 5 and adds no point; the later position at 10 is
    // far enough.
    streak->setPosition(3, 0);
    frames(1);
    EXPECT_EQ(streak->getPoints().size(), 1u) << "shorter than the minimum segment";
    streak->setPosition(10, 0);
    frames(1);
    EXPECT_EQ(streak->getPoints().size(), 2u);
    // The streak stands still here, so no new point hides the fading of the old one.
    frames(4);
    EXPECT_EQ(streak->getPoints().size(), 1u) << "faded points leave; the head stays";
    EXPECT_EQ(streak->getPoints().back().position, Vec2(10, 0));
}

}  // namespace
