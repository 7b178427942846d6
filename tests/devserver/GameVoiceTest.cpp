// The game server's voice relay over loopback: two people seated at one table and one standing, each a
// client speaking the records byte for byte to a spawned mahjong-devserver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "engine/ByteOrder.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "plaza/CMD_LogonServer.h"
#include "server/CMD_GameServer.h"
#include "voice/AmrFrames.h"
#include "voice/SoundRecorder.h"
#include "voice/TalkNote.h"
#include "voice/VoiceNotes.h"
#include "voice/WavFile.h"

namespace devserver {
namespace {

using testing::copy;
using testing::recordOf;

// Passed to the waits for a record or a close that must come. The waits for silence use short
// times of their own, because they last their full length in a passing run.
constexpr int kWait = 5000;
// The one string goes into the registration and both logons, so the account registered here is the
// one the game server can accept.
const std::string kPassword = "e14fcd72fc01736928c70c08a0328de5";

// An AMR file of frames mode-2 frames (16 bytes each, distinct filler).
std::string amrFile(int frames) {
    std::string file(voice::kAmrMagic);
    for (int i = 0; i < frames; ++i) {
        // 0x14 is the AMR frame header: mode 2 in bits 3 to 6 (2 << 3 = 0x10) plus the quality bit
        // 0x04. Mode 2 is followed by 15 bytes of speech, which makes the 16.
        file += '\x14';
        // The letter changes from frame to frame and repeats after 26, so a lost or swapped
        // neighbour shows when the bytes are compared.
        file.append(15, static_cast<char>('A' + i % 26));
    }
    return file;
}

// Builds the talk record: the chair in byte 0, the file length little-endian in bytes 1 to 4, then
// the file. lengthDelta falsifies the length field alone; the bytes sent stay the same. Five
// frames give a file of 86 bytes and a record of 91, and a delta of -1 writes 85 into the field.
std::vector<unsigned char> note(uint8_t chair, const std::string& file, int lengthDelta = 0) {
    std::vector<unsigned char> bytes(5 + file.size());
    bytes[0] = chair;
    engine::storeLE<uint32_t>(bytes.data() + 1,
                              static_cast<uint32_t>(static_cast<int>(file.size()) + lengthDelta));
    std::memcpy(bytes.data() + 5, file.data(), file.size());
    return bytes;
}

// A test logs its players on, seats those who need a chair, sends with sendNote() and collects
// what arrives with notesWithin(). Refusals reach the client as silence or a close, so their
// reason is looked up in the server's log.
class GameVoiceTest : public testing::SpawnedServerTest {
protected:
    // Game server 1 without private rooms, where a quick sit-down finds a seat.
    GameVoiceTest()
        : SpawnedServerTest({{"detect_interval_milliseconds", "60000"},
                             {"bots", "off"},
                             {"server.1", "310, 0, 0, 1, 公共桌"}}) {}

    // Owns the player's game server connection. client is null until the registration has
    // succeeded, and chair stays 0xFFFF until sit() has seen the server's answer.
    struct Player {
        std::unique_ptr<LoopbackClient> client;
        uint32_t userId = 0;
        uint16_t chair = 0xFFFF;
    };

    // Registers through the login server (learning game server 1's port), then logs on to the game server.
    Player logOn(const std::string& account) {
        Player player;
        LoopbackClient login(testing::cipherKeys());
        EXPECT_TRUE(login.connect(m_server.port()));
        const auto logon = makeLogonRequest(account, kPassword);
        login.send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
        // The answer to the logon before registration is read and dropped. Left unread, it would
        // be taken for the answer to the registration below.
        login.receive(kWait);
        const auto request = makeRegisterRequest(account, kPassword, account);
        login.send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(), static_cast<int>(request.size()));
        const auto success = login.receive(kWait);
        if (!success || success->subCommand != SUB_GP_LOGON_SUCCESS) {
            ADD_FAILURE() << "no logon success for " << account;
            return player;
        }
        player.userId = recordOf<CMD_GP_LogonSuccess>(*success).dwUserID;
        const auto servers = login.receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait);
        EXPECT_TRUE(servers.has_value());
        // The first player to log on sets the port and later ones reuse it; the fixture talks to a
        // single server.
        if (servers && m_port == 0) m_port = copy(recordOf<tagGameServer>(*servers).wServerPort);

        player.client = std::make_unique<LoopbackClient>(testing::cipherKeys());
        EXPECT_TRUE(player.client->connect(m_port));
        CMD_GR_LogonUserID game{};
        game.dwPlazaVersion = 0x06090003;
        game.dwGameVersion = 0x06060003;
        game.dwUserID = player.userId;
        // The record was zeroed above and one byte is held back, so the password stays terminated.
        std::strncpy(game.szPassword, kPassword.c_str(), sizeof game.szPassword - 1);
        game.wKindID = 310;
        player.client->send(MDM_GR_LOGON, SUB_GR_LOGON_USERID, &game, sizeof game);
        // Reading up to the finish record takes the records before it off the connection, so a
        // sit-down request follows a completed logon.
        EXPECT_TRUE(player.client->receiveUntil(MDM_GR_LOGON, SUB_GR_LOGON_FINISH, kWait).has_value());
        return player;
    }

    // Quick sit-down; the chair from the player's own status record.
    void sit(Player& player) {
        CMD_GR_UserSitDown request{};
        // 0xFFFF for both table and chair leaves the choice to the server.
        request.wTableID = 0xFFFF;
        request.wChairID = 0xFFFF;
        player.client->send(MDM_GR_USER, SUB_GR_USER_SITDOWN, &request, sizeof request);
        // Status records of other players arrive on the same connection, so the loop reads on
        // until one carries this player's id and the seated state.
        for (;;) {
            const auto status = player.client->receiveUntil(MDM_GR_USER, SUB_GR_USER_STATUS, kWait);
            // Ends the loop when nothing more arrives. It leaves sit() but not the calling test,
            // and chair is then still 0xFFFF.
            ASSERT_TRUE(status.has_value());
            const auto record = recordOf<CMD_GR_UserStatus>(*status);
            if (copy(record.dwUserID) == player.userId && copy(record.UserStatus.cbUserStatus) == US_SIT) {
                player.chair = copy(record.UserStatus.wChairID);
                return;
            }
        }
    }

    // True means that the record was sent, not that the server accepted it.
    static bool sendNote(Player& player, const std::vector<unsigned char>& bytes) {
        return player.client->send(MDM_GF_FRAME, SUB_GF_TALK_FILE, bytes.data(),
                                   static_cast<int>(bytes.size()));
    }

    // The voice notes a player receives within the time.
    static std::vector<ReceivedPacket> notesWithin(Player& player, int milliseconds) {
        std::vector<ReceivedPacket> notes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // Runs for the full time even after a note has come, so a duplicate would be counted too.
        // Records of other kinds are read and discarded on the way.
        while (std::chrono::steady_clock::now() < deadline) {
            auto packet = player.client->receive(20);
            if (packet && packet->mainCommand == MDM_GF_FRAME && packet->subCommand == SUB_GF_TALK_FILE)
                notes.push_back(std::move(*packet));
            // Checked after the packet is stored, so a note read just before the close still
            // counts.
            if (player.client->closedByPeer()) break;
        }
        return notes;
    }

    // Searches the whole log so far, so the texts looked for must differ between the cases of a
    // test.
    bool logged(const std::string& line) const { return m_server.log().find(line) != std::string::npos; }

    uint16_t m_port = 0;
};

TEST_F(GameVoiceTest, ANoteGoesToTheOthersAtTheTableWithTheSendersChair) {
    Player speaker = logOn("WeiXinvoiceA");
    Player listener = logOn("WeiXinvoiceB");
    sit(speaker);
    sit(listener);
    // The first to sit gets chair 0. The test needs this to differ from the chair 3 claimed below,
    // or a rewritten chair could not be told from a relayed one.
    ASSERT_EQ(speaker.chair, 0);
    ASSERT_NE(listener.chair, 0xFFFF);

    // The speaker claims chair 3: the listener still sees the note at chair 0.
    const std::string file = amrFile(50);
    ASSERT_TRUE(sendNote(speaker, note(3, file)));
    const auto received = notesWithin(listener, 1000);
    ASSERT_EQ(received.size(), 1u);
    const auto& payload = received.front().payload;
    // 50 frames make a file of 6 + 50 * 16 = 806 bytes, so the record has 811.
    ASSERT_EQ(payload.size(), 5 + file.size());
    EXPECT_EQ(payload[0], speaker.chair) << "the chair is the sender's seat";
    const auto sent = note(3, file);
    EXPECT_TRUE(std::equal(payload.begin() + 1, payload.end(), sent.begin() + 1)) << "bytes 1.. unchanged";
    EXPECT_TRUE(notesWithin(speaker, 300).empty()) << "not echoed to the sender";
    EXPECT_FALSE(speaker.client->closedByPeer());
}

TEST_F(GameVoiceTest, BadNotesAreDroppedAndTheConnectionKept) {
    Player speaker = logOn("WeiXinvoiceC");
    Player listener = logOn("WeiXinvoiceD");
    Player standing = logOn("WeiXinvoiceE");
    sit(speaker);
    sit(listener);

    std::string truncated = amrFile(3);
    // The last frame's header still announces 15 bytes, but 14 follow.
    truncated.pop_back();
    struct Case {
        const char* name;
        std::string file;
        const char* line;
    };
    // The length field is right in these cases, so the content alone decides. The false magic is
    // six bytes long like the real one, which leaves the frames in place.
    const Case cases[] = {
        {"no magic", "#!AMX\n" + amrFile(3).substr(6), "dropped: no AMR magic"},
        {"a truncated frame", truncated, "dropped: a truncated frame"},
        {"301 frames", amrFile(301), "dropped: more frames than the limit"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(sendNote(speaker, note(0, test.file)));
        EXPECT_TRUE(notesWithin(listener, 300).empty());
        EXPECT_TRUE(logged(test.line)) << m_server.log();
    }
    // 300 frames is a note; a second one within 5 s is not.
    ASSERT_TRUE(sendNote(speaker, note(0, amrFile(300))));
    // Accepted straight after three refused notes, so a refused note does not start the 5 s pause.
    // The wait also puts about a second between this note and the next.
    EXPECT_EQ(notesWithin(listener, 1000).size(), 1u);
    ASSERT_TRUE(sendNote(speaker, note(0, amrFile(10))));
    EXPECT_TRUE(notesWithin(listener, 300).empty());
    // The text starts behind the number of milliseconds, which differs from run to run.
    EXPECT_TRUE(logged("ms after the previous one")) << m_server.log();

    // This note is well formed and the first on its connection, so the missing seat is what gets
    // it dropped.
    ASSERT_TRUE(sendNote(standing, note(0, amrFile(10))));
    EXPECT_TRUE(notesWithin(listener, 300).empty());
    EXPECT_TRUE(logged("dropped: not seated")) << m_server.log();

    // Every connection is still served: the standing player's chat comes back to it.
    CMD_GR_C_UserChat chat{};
    chat.wChatLength = 2;
    std::memcpy(chat.szChatString, "hi", 2);
    for (Player* player : {&speaker, &standing}) {
        ASSERT_TRUE(player->client->send(MDM_GF_FRAME, SUB_GF_USER_CHAT, &chat, sizeof chat));
        EXPECT_TRUE(player->client->receiveUntil(MDM_GR_USER, SUB_GR_USER_CHAT, kWait).has_value());
        EXPECT_FALSE(player->client->closedByPeer());
    }
}

TEST_F(GameVoiceTest, ALengthFieldThatDoesNotMatchClosesOnlyThatConnection) {
    Player listener = logOn("WeiXinvoiceF");
    sit(listener);
    for (int delta : {-1, +1}) {
        SCOPED_TRACE(delta);
        // The server closes the speaker's connection, so the next delta needs a new player; the
        // accounts end in G0 and G2.
        Player speaker = logOn("WeiXinvoiceG" + std::to_string(delta + 1));
        sit(speaker);
        ASSERT_TRUE(sendNote(speaker, note(0, amrFile(5), delta)));
        EXPECT_TRUE(speaker.client->waitForClose(kWait));
        // 86 is the magic's 6 bytes plus 5 frames of 16. The log must name 85 for the first delta
        // and 87 for the second.
        EXPECT_TRUE(
            logged("voice note length field " + std::to_string(86 + delta) + " with 86 bytes behind it"))
            << m_server.log();
    }
    // Below the 5-byte head: the route's size rule.
    Player shortNote = logOn("WeiXinvoiceH");
    const unsigned char four[4] = {0, 0, 0, 0};
    // This player is not seated, yet the connection closes, whereas a well-formed note from a
    // standing player is merely dropped.
    ASSERT_TRUE(shortNote.client->send(MDM_GF_FRAME, SUB_GF_TALK_FILE, four, 4));
    EXPECT_TRUE(shortNote.client->waitForClose(kWait));
    EXPECT_TRUE(notesWithin(listener, 200).empty());
    EXPECT_FALSE(listener.client->closedByPeer());
}

// The whole road without the table: the file-mode recorder holds for a time of frame clock, the recording
// becomes a note, the server relays it, and the other side's converted note lasts what was held (the
// recorder's cap being 6 s).
TEST_F(GameVoiceTest, ARecordedNoteCrossesTheServerWithItsLength) {
    Player first = logOn("WeiXinvoiceI");
    Player second = logOn("WeiXinvoiceJ");
    sit(first);
    sit(second);
    testing::TemporaryDirectory writable;
    // The instance is shared by the whole process, so the path holds beyond this test's own
    // objects until it is set again at the end.
    engine::FileUtils::instance().setWritablePathOverride(writable.path());
    engine::Scheduler scheduler;
    voice::SoundRecorder recorder(scheduler);
    recorder.setHeadless(true);
    recorder.setSampleFile(testing::sourceDirectory() + "/assets/sound/voice_sample.wav");

    // The second hold swaps the roles and comes about a second after the first, so it also shows
    // that one player's note does not start the pause for another.
    const struct {
        Player* speaker;
        Player* listener;
        double held;
        double expected;
    } holds[] = {{&first, &second, 2.0, 2.0}, {&second, &first, 7.0, 6.0}};
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.held);
        recorder.start();
        // Time passes through scheduler updates, not real waiting: 2.0 s is 120 steps and 7.0 s is
        // 420. Adding 0.5 rounds to the nearest count instead of cutting off.
        for (int frame = 0; frame < static_cast<int>(hold.held * 60 + 0.5); ++frame)
            scheduler.update(1.0f / 60);
        const auto payload =
            voice::prepareOutgoingNote(static_cast<uint8_t>(hold.speaker->chair), recorder.stop());
        ASSERT_TRUE(payload.has_value());
        ASSERT_TRUE(sendNote(*hold.speaker, *payload));
        const auto received = notesWithin(*hold.listener, 1000);
        ASSERT_EQ(received.size(), 1u);
        const auto& bytes = received.front().payload;
        const auto note = voice::receiveNote(bytes.data(), static_cast<int>(bytes.size()), {});
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->chair, hold.speaker->chair);
        voice::WavImage image;
        const std::string wav = testing::readFile(note->files.wavPath);
        ASSERT_EQ(voice::parseWav(wav, image), voice::WavReadResult::Ok);
        // Two bytes a sample at 8000 samples a second: 32000 bytes are 2 s.
        const double seconds = static_cast<double>(image.data.size()) / 2 / 8000;
        EXPECT_NEAR(seconds, hold.expected, 0.020 + 1.0 / 60) << "one AMR frame and one frame step";
        voice::removeNoteFiles(note->files);
    }
    engine::FileUtils::instance().setWritablePathOverride("");
}

}  // namespace
}  // namespace devserver
