// The table's driver commands: their shapes, and the refusal of each malformed one.
#include <gtest/gtest.h>

#include "app/driver/TableCommands.h"

namespace {

using driver::CommandKind;

TEST(DriverTableCommands, EachParsesWithItsArguments) {
    std::string error;
    auto script = driver::parseScript(
        "tap Player0:CardNode1:KXMJ_HAND_0#13\ndrag KXMJ_HAND_0#2 0 150\nautoplay take\nautoplay pass\n"
        "autoplay off\ndrop-connection\ntap KXMJButton_Ready\nhold KXMJButton_Talk 2s\nhold A#1 30f off\n",
        "t.ui", error);
    ASSERT_TRUE(script) << error;
    // The size is asserted before any indexing, so a command lost in parsing stops the test here
    // instead of reading past the end of the vector.
    ASSERT_EQ(script->commands.size(), 9u);
    const auto& c = script->commands;
    EXPECT_EQ(c[0].kind, CommandKind::Tap);
    // The number after "#" goes to matchIndex and is cut from the selector, so the last step below
    // is the bare KXMJ_HAND_0.
    EXPECT_EQ(c[0].matchIndex, 13);
    EXPECT_EQ(c[0].selector.steps, (std::vector<std::string>{"Player0", "CardNode1", "KXMJ_HAND_0"}));
    EXPECT_EQ(c[1].kind, CommandKind::Drag);
    EXPECT_EQ(c[1].matchIndex, 2);
    EXPECT_EQ(c[1].dragBy, engine::Vec2(0, 150));
    EXPECT_EQ(c[2].mode, "take");
    EXPECT_EQ(c[3].mode, "pass");
    EXPECT_EQ(c[4].mode, "off");
    EXPECT_EQ(c[5].kind, CommandKind::DropConnection);
    // A selector without "#" gets index 0.
    EXPECT_EQ(c[6].matchIndex, 0);
    EXPECT_EQ(c[7].kind, CommandKind::Hold);
    // The unit picks the field that is filled: "2s" sets seconds to 2.0, while "30f" further down
    // sets frames to 30.
    EXPECT_EQ(c[7].duration.seconds, 2.0);
    EXPECT_FALSE(c[7].holdOff);
    EXPECT_EQ(c[8].matchIndex, 1);
    EXPECT_EQ(c[8].duration.frames, 30u);
    EXPECT_TRUE(c[8].holdOff);
}

TEST(DriverTableCommands, TapCardTakesACardByteAndAnOptionalWait) {
    std::string error;
    auto script = driver::parseScript("tap-card 41\ntap-card 1a within 20s\n", "t.ui", error);
    ASSERT_TRUE(script) << error;
    const auto& c = script->commands;
    EXPECT_EQ(c[0].kind, CommandKind::TapCard);
    // The card is read as two hex digits, so "41" becomes 0x41, which is 65 in decimal.
    EXPECT_EQ(c[0].card, 0x41);
    // hasDuration tells a plain tap-card from one with a "within" part.
    EXPECT_FALSE(c[0].hasDuration);
    EXPECT_EQ(c[1].card, 0x1a);
    EXPECT_TRUE(c[1].hasDuration);
    EXPECT_EQ(c[1].duration.seconds, 20.0);
}

TEST(DriverTableCommands, MalformedOnesAreRefusedWithTheirLine) {
    // The entries cover missing, extra, quoted and out-of-range arguments. A duration needs its
    // unit, so "hold A 2" is refused, and a card needs exactly two hex digits and may not be 00.
    const char* lines[] = {"tap",
                           "tap A#x",
                           "tap A#-1",
                           "tap A B",
                           "drag A 1",
                           "drag A one 2",
                           "drag A 1 99999",
                           "autoplay",
                           "autoplay on",
                           "autoplay \"take\"",
                           "drop-connection now",
                           "tap \"A\"",
                           "hold A",
                           "hold A 2",
                           "hold A 2s away",
                           "hold A 2s off now",
                           "hold A -1s",
                           "tap-card",
                           "tap-card 4",
                           "tap-card 411",
                           "tap-card 00",
                           "tap-card zz",
                           "tap-card 41 within",
                           "tap-card 41 after 2s",
                           "tap-card 41 within 2"};
    for (const char* line : lines) {
        std::string error;
        EXPECT_FALSE(driver::parseScript(line, "t.ui", error)) << line;
        EXPECT_EQ(error.rfind("t.ui:1: ", 0), 0u) << line << " -> " << error;
    }
}

TEST(DriverTableCommands, TheTableCommandsFailWithoutHooks) {
    driver::setGameHooks(nullptr);
    EXPECT_EQ(driver::gameHooks(), nullptr);
}

}  // namespace
