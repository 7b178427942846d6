// Quick chat between two real clients at one table of the spawned devserver: the first creates the room
// and checks what it sees, the second joins by number and sends from the chat panel. Both run at once, each
// under its own script; the checks of the sender's pauses are the sender's log lines and the voices the
// receiver never started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "tests/app/endtoend/EndToEndFixture.h"

namespace endtoend {
namespace {

// The room number of "KXPrivateScence: room N created" in the client logs of folder, 0 while none.
uint32_t createdRoomIn(const std::string& folder) {
    const std::string marker = "KXPrivateScence: room ";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("run", 0) != 0 || entry.path().extension() != ".log") continue;
        const std::string log = readFile(entry.path().string());
        const std::size_t at = log.find(marker);
        if (at != std::string::npos)
            return static_cast<uint32_t>(std::strtoul(log.c_str() + at + marker.size(), nullptr, 10));
    }
    return 0;
}

// The sender: joins room by its keypad, then sends from the chat panel. Between the sends it waits long
// enough for the receiver's bubble to hide (2 s), so that each text is seen in a bubble of its own.
std::string senderScript(uint32_t room) {
    std::string script =
        "limit 150s\nwait Button_FreeLogon visible within 20s\npress Button_FreeLogon\n"
        "wait KXHomeScence visible within 20s\npress Button_JiaRu\nwait JoinRoomPlane visible within 5s\n";
    for (char digit : std::to_string(room))
        script += "press JoinRoomPlane:Button_JoinNum[Idex=" + std::string(1, digit) + "]\n";
    const std::string wide = "中";
    std::string twoHundred;
    for (int i = 0; i < 66; ++i) twoHundred += wide;
    twoHundred += "ab";
    script +=
        "wait KXMJGameScence visible within 30s\n"
        "sleep 1s\n"
        // A phrase; a second one within 3 s is held back, though the panel was opened again.
        "press Button_YouXiLiaoTian\nwait DBLiaoTianPlane visible within 5s\n"
        "tap ChatRow2\nwait DBLiaoTianPlane not visible within 5s\n"
        "press Button_YouXiLiaoTian\nwait DBLiaoTianPlane visible within 5s\n"
        "tap ChatRow3\n"
        "wait log \"DBChat: phrase row 3 held back (pause after a phrase)\" within 5s\n"
        "sleep 3s\n"
        // While editing, and within a second after, phrases are held back too.
        "tap EditBox_Chat\ntap ChatRow4\n"
        "wait log \"DBChat: phrase row 4 held back (typing)\" within 5s\n"
        "type EditBox_Chat \"typed words\"\ntap ChatRow5\n"
        "wait log \"DBChat: phrase row 5 held back (typing)\" within 5s\n"
        "press DBButton_LiaoTianFaSong\nwait DBLiaoTianPlane not visible within 5s\n"
        "sleep 2500ms\n"
        "press Button_YouXiLiaoTian\nwait DBLiaoTianPlane visible within 5s\n"
        "press DBButton_LiaoTian_5\nwait DBLiaoTianPlane not visible within 5s\n"
        "sleep 3s\n"
        "press Button_YouXiLiaoTian\nwait DBLiaoTianPlane visible within 5s\n"
        "type EditBox_Chat \"" +
        twoHundred +
        "\"\n"
        "press DBButton_LiaoTianFaSong\nwait DBLiaoTianPlane not visible within 5s\n"
        "sleep 3s\nreport \"chat sent\"\n";
    return script;
}

// Without bots, so that the two guests are the table's only people and no hand starts.
class ChatEndToEndTest : public EndToEndTest {
protected:
    ChatEndToEndTest() : EndToEndTest({{"bots", "off"}}) {}
};

TEST_F(ChatEndToEndTest, ThePhraseTextAndExpressionOfOneGuestShowAtTheOthersTable) {
    ProcessResult receiver;
    std::thread receiving([&] { receiver = client(script("chat_receiver.ui"), {}, 170, {}, "receiver"); });
    uint32_t room = 0;
    for (int i = 0; i < 1500 && room == 0; ++i) {
        room = createdRoomIn(m_directory.path());
        if (room == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ProcessResult sender;
    if (room != 0) {
        writeFile(m_directory.file("sender.ui"), senderScript(room));
        sender = client(m_directory.file("sender.ui"), {}, 170, {}, "sender");
    }
    receiving.join();
    ASSERT_NE(room, 0u) << receiver.tail();
    ASSERT_EQ(sender.status, 0) << sender.tail() << m_server.log();
    ASSERT_EQ(receiver.status, 0) << receiver.tail() << "\n--- sender\n" << sender.tail();

    // One phrase went out, with its one voice from the sender's gender folder (the sender hears its own
    // phrase too, from the same folder); the held-back ones started nothing.
    EXPECT_EQ(countOf(receiver.log, "KXMJGameScence: phrase voice "), 1u) << receiver.tail();
    const std::string man = "phrase voice sound/man/new_game_talk_3.mp3 started";
    const std::string woman = "phrase voice sound/female/new_game_talk_3.mp3 started";
    const bool female = countOf(sender.log, woman) == 1;
    EXPECT_EQ(countOf(sender.log, female ? woman : man), 1u) << sender.tail();
    EXPECT_EQ(countOf(receiver.log, female ? woman : man), 1u) << receiver.tail();
    for (const char* held : {"new_game_talk_4", "new_game_talk_5", "new_game_talk_6"})
        EXPECT_EQ(countOf(receiver.log, held), 0u) << held;
    // The phrase (18 bytes), the typed text (11) and the 200 bytes cut to 126 on a character boundary,
    // each relayed only up to its terminator.
    const std::string server = m_server.log();
    for (const char* line :
         {"chat of 18 bytes from user", "chat of 11 bytes from user", "chat of 126 bytes from user"})
        EXPECT_EQ(countOf(server, line), 1u) << line << "\n" << server;
    EXPECT_EQ(countOf(server, "relayed in 33 bytes"), 1u) << "the phrase's record stops after its terminator";
    EXPECT_EQ(countOf(receiver.log, "KXMJGameScence: chat of 126 bytes from user"), 1u) << receiver.tail();
    // Chat texts are the players' own: neither program logs them.
    for (const std::string& log : {receiver.log, sender.log, server})
        EXPECT_EQ(log.find("typed words"), std::string::npos);
}

// The two volumes in the client's settings store of dataDir (-1 when absent).
std::pair<float, float> storedVolumes(const std::string& dataDir) {
    engine::Settings& settings = engine::Settings::instance();
    settings.setFilePath(dataDir + "/settings.dat");
    const std::pair<float, float> volumes = {settings.getFloat("Sound", -1.0f),
                                             settings.getFloat("Effect", -1.0f)};
    settings.setFilePath("");
    return volumes;
}

// The settings dialog opened from the table: the music slider moved to 0.05 mutes the music (stored as
// 0), and a restart with the same data folder keeps both values through the lobby's dialog.
TEST_F(ChatEndToEndTest, SettingsFromTheTableMuteTheMusicAndSurviveARestart) {
    ProcessResult table = client(script("table_settings.ui"));
    ASSERT_EQ(table.status, 0) << table.tail();
    auto [music, effect] = storedVolumes(m_directory.file("client"));
    EXPECT_EQ(music, 0.0f) << "0.05 is below the floor: muted";
    EXPECT_NEAR(effect, 0.5f, 0.01f);

    ProcessResult lobby = client(script("lobby_settings.ui"));
    ASSERT_EQ(lobby.status, 0) << lobby.tail();
    std::tie(music, effect) = storedVolumes(m_directory.file("client"));
    EXPECT_EQ(music, 0.0f);
    EXPECT_NEAR(effect, 0.5f, 0.01f);
}

}  // namespace
}  // namespace endtoend
