// Records end to end: a loopback player (the client's wire records, no screens) creates an eight-hand room,
// which bots fill, and plays it to the room's end by a fixed rule. Then the
// real client, headless, lists the room, opens its hands and replays the first through every replay button
// while writing its trace, which must follow the server's hand log step by step. A second identity lists
// nothing and is refused the room's hands.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEndFixture.h"
#include "game/mj/GameLogic.h"
#include "game/mj/GameMessages.h"
#include "record/CMD_GameRecord.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace {

using namespace endtoend;

// The bots think briefly: the room takes seconds, not minutes.
class RecordEndToEndTest : public EndToEndTest {
protected:
    RecordEndToEndTest()
        : EndToEndTest({{"bot_think_milliseconds", "5"},
                        {"bot_delay_milliseconds", "100"},
                        {"turn_timeout_milliseconds", "3000"},
                        {"game_seed", "11"}}) {}

    // Gives the client's data folder dataDir the guest identity name and secret (32 hex digits), as the
    // client keeps its own: its first guest logon registers it.
    void giveGuestIdentity(const std::string& dataDir, const std::string& name, const std::string& secret) {
        std::filesystem::create_directories(m_directory.file(dataDir));
        std::filesystem::permissions(m_directory.file(dataDir), std::filesystem::perms::owner_all);
        engine::Settings& settings = engine::Settings::instance();
        settings.setFilePath(m_directory.file(dataDir) + "/settings.dat");
        settings.setString(KXLogonScence::kGuestNameKey, name);
        settings.setString(KXLogonScence::kGuestSecretKey, secret);
        settings.setBool(KXLogonScence::kGuestKnownKey, true);
        ASSERT_TRUE(settings.flush());
        settings.setFilePath("");
    }

    // Logs guest on to the login server; its user id, 0 on failure.
    uint32_t logOn(LoopbackClient& login, const Guest& guest) {
        if (!login.connect(m_server.port())) return 0;
        std::vector<unsigned char> logon = devserver::makeLogonRequest(guest.account, guest.password);
        login.send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
        std::optional<ReceivedPacket> success = login.receive(kWait);
        if (!success || !is(*success, MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS)) return 0;
        return copy(recordOf<CMD_GP_LogonSuccess>(*success).dwUserID);
    }

    // The loopback player: creates an eight-hand room of gameType on game server 1, gets ready for each hand
    // and plays a fixed rule to the room's end: a win whenever one is offered, otherwise the drawn card out
    // (a drawn flower is laid out so) and every claim passed. Answers probes. Returns the room number, 0 on
    // failure.
    uint32_t playARoom(const Guest& guest, uint8_t gameType = 0) {
        LoopbackClient login(devserver::testing::cipherKeys());
        const uint32_t userId = logOn(login, guest);
        if (userId == 0) return 0;
        const uint16_t port = gameServerPort(login);
        login.close();
        LoopbackClient game(devserver::testing::cipherKeys());
        if (!logOnToGame(game, port, userId, guest.password)) return 0;
        CMD_GR_Create_Private create{};
        create.cbGameType = gameType;
        create.dwRuleMask = gameType == 0 ? 1 : 0;
        game.send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, &create, sizeof create);
        std::optional<ReceivedPacket> created = until(game, MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS);
        if (!created) return 0;
        const uint32_t room = copy(recordOf<CMD_GR_Create_Private_Sucess>(*created).dwRoomNum);
        game.send(MDM_GF_FRAME, SUB_GF_USER_READY);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        int hands = 0;
        int chair = -1;
        auto operate = [&game](uint8_t code) {
            CMD_C_OperateCard answer{code, 0};
            game.send(MDM_GF_GAME, KXMJ::SUB_C_OPERATE_CARD, &answer, sizeof answer);
        };
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<ReceivedPacket> packet = game.receive(kWait);
            if (!packet) return 0;
            const std::vector<unsigned char>& bytes = packet->payload;
            if (is(*packet, 0, 1)) game.send(0, 1, bytes.data(), static_cast<int>(bytes.size()));
            if (is(*packet, MDM_GR_USER, SUB_GR_USER_STATUS)) {
                auto status =
                    net::readRecord<CMD_GR_UserStatus>(bytes.data(), bytes.size(), net::SizeRule::Exact);
                if (status && copy(status->dwUserID) == userId) chair = copy(status->UserStatus.wChairID);
            }
            if (is(*packet, MDM_GF_GAME, KXMJ::SUB_S_SEND_CARD) && bytes.size() == 5 &&
                int(bytes[2] | bytes[3] << 8) == chair) {
                if (bytes[1] & KXMJ::ACTION_HU) {
                    operate(KXMJ::ACTION_HU);
                } else {
                    CMD_C_OutCard discard{bytes[0]};
                    game.send(MDM_GF_GAME, KXMJ::SUB_C_OUT_CARD, &discard, sizeof discard);
                }
            }
            if (is(*packet, MDM_GF_GAME, KXMJ::SUB_S_OPERATE_NOTIFY) && bytes.size() == 4 && bytes[2] != 0)
                operate((bytes[2] & KXMJ::ACTION_HU) ? KXMJ::ACTION_HU : KXMJ::ACTION_NONE);
            if (is(*packet, MDM_GF_GAME, KXMJ::SUB_S_GAME_END) && ++hands < 8)
                game.send(MDM_GF_FRAME, SUB_GF_USER_READY);
            if (is(*packet, MDM_GR_PRIVATE, SUB_GF_PRIVATE_END)) return hands == 8 ? room : 0;
        }
        return 0;
    }

    void replayTheFirstHand(uint8_t gameType);

    // One text or blob column of the first row of query (bound to the room number), "" when none.
    std::string column(const char* query, uint32_t room) {
        std::string value;
        sqlite3* connection = nullptr;
        if (sqlite3_open_v2(m_server.databasePath().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(connection, 2000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(connection, query, -1, &statement, nullptr) == SQLITE_OK) {
                sqlite3_bind_int64(statement, 1, room);
                if (sqlite3_step(statement) == SQLITE_ROW) {
                    const void* bytes = sqlite3_column_blob(statement, 0);
                    value.assign(static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(statement, 0)));
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(connection);
        return value;
    }
};

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

// A hand as the hand log tells it, in the replay trace's terms.
struct Seat {
    std::vector<int> hand;
    std::vector<std::array<int, 3>> melds;  // kind, card, public
    std::vector<int> out;
    std::vector<int> flowers;
};

bool take(std::vector<int>& hand, int card) {
    auto found = std::find(hand.begin(), hand.end(), card);
    if (found == hand.end()) return false;
    hand.erase(found);
    return true;
}

std::string stateOf(const std::array<Seat, 4>& seats, int wall) {
    auto list = [](const std::vector<int>& cards) {
        std::string text;
        for (int card : cards) text += (text.empty() ? "" : ",") + hex(unsigned(card));
        return text.empty() ? std::string("-") : text;
    };
    std::string line = "wall " + std::to_string(wall);
    for (int chair = 0; chair < 4; ++chair) {
        std::vector<int> hand = seats[size_t(chair)].hand;
        std::sort(hand.begin(), hand.end());
        std::string melds;
        for (const auto& meld : seats[size_t(chair)].melds)
            melds += (melds.empty() ? "" : ",") + hex(unsigned(meld[0])) + ":" + hex(unsigned(meld[1])) +
                     ":" + std::to_string(meld[2]);
        line += " | c" + std::to_string(chair) + " hand " + list(hand) + " melds " +
                (melds.empty() ? "-" : melds) + " out " + list(seats[size_t(chair)].out) + " hua " +
                list(seats[size_t(chair)].flowers);
    }
    return line + " | ok";
}

// The state after each step of the hand log: its draws, discards, claims, gangs and wins, from the deal the
// record carries.
std::vector<std::string> statesOfHandLog(const std::string& log, const tagPrivateRoundVideoLine& hand) {
    std::array<Seat, 4> seats;
    int dealtFlowers = 0;
    for (size_t chair = 0; chair < 4 && chair < hand.users.size(); ++chair) {
        record::StartHand deal;
        std::string reason;
        if (!record::readStartCards(hand.users[chair].handCards, deal, reason)) return {};
        seats[chair].hand.assign(deal.hand.begin(), deal.hand.begin() + deal.handCount);
        seats[chair].flowers.assign(deal.flowers.begin(), deal.flowers.begin() + deal.flowerCount);
        dealtFlowers += deal.flowerCount;
    }
    int wall = 0;
    std::vector<std::string> states;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        unsigned chair = 0;
        if (word == "wall") {
            // The whole set in hex, as one word or byte by byte.
            size_t digits = 0;
            for (char c : line.substr(4)) digits += std::isxdigit(static_cast<unsigned char>(c)) ? 1 : 0;
            // Each dealt flower was replaced from the wall before the first step.
            wall = int(digits / 2) - 13 * 4 - dealtFlowers;
            continue;
        }
        if (word == "draw") {
            std::string card;
            words >> chair >> card;
            seats[chair % 4].hand.push_back(std::stoi(card, nullptr, 16));
            --wall;
        } else if (word == "flower") {
            // Dealt flowers are laid out in the deal already; a drawn one leaves the hand for the row.
            std::string card, how;
            words >> chair >> card >> how;
            if (how == "dealt") continue;
            const int value = std::stoi(card, nullptr, 16);
            take(seats[chair % 4].hand, value);
            seats[chair % 4].flowers.push_back(value);
        } else if (word == "discard") {
            std::string card;
            words >> chair >> card;
            const int value = std::stoi(card, nullptr, 16);
            take(seats[chair % 4].hand, value);
            seats[chair % 4].out.push_back(value);
        } else if (word == "claim") {
            std::string code, card, from;
            unsigned provider = 0;
            words >> chair >> code >> card >> from >> provider;
            const int kind = std::stoi(code, nullptr, 16), value = std::stoi(card, nullptr, 16);
            if (kind & 0x40) continue;  // a win: its own line follows
            Seat& claimant = seats[chair % 4];
            std::vector<int> used;
            if (kind == 0x08) used = {value, value};
            if (kind == 0x10) used = {value, value, value};
            if (kind == 0x01) used = {value + 1, value + 2};
            if (kind == 0x02) used = {value - 1, value + 1};
            if (kind == 0x04) used = {value - 1, value - 2};
            for (int card : used) take(claimant.hand, card);
            claimant.melds.push_back({kind, value, 1});
            std::vector<int>& out = seats[provider % 4].out;
            if (!out.empty() && out.back() == value) out.pop_back();
        } else if (word == "gang") {
            std::string card, how;
            words >> chair >> card >> how;
            const int value = std::stoi(card, nullptr, 16);
            Seat& seat = seats[chair % 4];
            if (how == "concealed") {
                for (int i = 0; i < 4; ++i) take(seat.hand, value);
                seat.melds.push_back({0x10, value, 0});
            } else {
                take(seat.hand, value);
                for (auto& meld : seat.melds)
                    if (meld[0] == 0x08 && meld[1] == value) meld = {0x10, value, 1};
            }
        } else if (word == "win") {
            std::string from, cardWord, card;
            unsigned provider = 0;
            words >> chair >> from >> provider >> cardWord >> card;
            const int value = std::stoi(card, nullptr, 16);
            if (chair != provider) {
                seats[chair % 4].hand.push_back(value);
                std::vector<int>& out = seats[provider % 4].out;
                if (!out.empty() && out.back() == value) out.pop_back();
            }
        } else {
            continue;
        }
        states.push_back(stateOf(seats, wall));
    }
    return states;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

double timeOf(const std::string& line) {
    const size_t at = line.find(" t ");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + 3));
}

// A room of gameType played to its end is listed, and its first hand replays through every button as the
// hand log tells it.
void RecordEndToEndTest::replayTheFirstHand(uint8_t gameType) {
    giveGuestIdentity("client", "REPLAYGUEST2", "00112233445566778899aabbccddeeff");
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    const Guest guest = storedGuest(m_directory.file("client"));
    ASSERT_EQ(guest.account, "WeiXinREPLAYGUEST2");
    const uint32_t room = playARoom(guest, gameType);
    ASSERT_NE(room, 0u) << m_server.log();
    std::string stored;
    for (int i = 0; i < 100 && stored.empty(); ++i) {
        stored = column("SELECT record FROM room_records WHERE room_number = ?1", room);
        if (stored.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(stored.empty()) << "the room was not recorded";
    const std::string handLog =
        column("SELECT log FROM hand_logs WHERE room_number = ?1 AND hand = 1 ORDER BY log_id DESC", room);
    const std::string handBytes = column(
        "SELECT h.record FROM hand_records h JOIN room_records r USING (record_id) WHERE r.room_number = ?1 "
        "ORDER BY h.hand_index LIMIT 1",
        room);
    VideoSys_pb::RoundVideo_pb parsed;
    ASSERT_TRUE(parsed.ParseFromString(handBytes));
    const tagPrivateRoundVideoLine handLine = record::toHandLine(parsed);
    // The player answered every turn itself: the server never had to play it by a time-out.
    EXPECT_EQ(handLog.find("\ntimeout "), std::string::npos) << handLog;
    const std::vector<std::string> expected = statesOfHandLog(handLog, handLine);
    ASSERT_EQ(expected.size(), handLine.operations.size()) << handLog;
    if (gameType == 1) {
        // The flower game's hand has flowers to show: dealt ones, drawn ones or both.
        EXPECT_NE(expected.back().find(" hua 4"), std::string::npos) << expected.back();
        EXPECT_NE(handLog.find("\nflower "), std::string::npos);
    }

    // The room row shows each player's total, the first hand's row each settlement's score.
    VideoSys_pb::RoomRecord_pb roomRecord;
    ASSERT_TRUE(roomRecord.ParseFromString(stored));
    tagPrivateRandTotalRecord shown;
    tagPrivateRoomRecordLine roomLine;
    record::toRoomLines(roomRecord, shown, roomLine);
    ASSERT_EQ(roomLine.names.size(), 4u);
    std::map<std::string, std::string> values = {{"E2ERoom", std::to_string(room)}};
    for (size_t chair = 0; chair < 4; ++chair) {
        const std::string name = record::displayName(roomLine.names, chair);
        values["E2ERoomPlayer" + std::to_string(chair)] =
            name + ":" + std::to_string(roomLine.totalScores[chair]);
        values["E2EHandPlayer" + std::to_string(chair)] =
            name + ":" + std::to_string(handLine.users[chair].score);
    }
    writeFile(m_directory.file("room.xml"), valuesFile(values, {}));
    const std::string tracePath = m_directory.file("replay.trace");
    ProcessResult run = client(script("record_replay.ui"), {m_directory.file("room.xml")}, 200,
                               {"--time-scale", "10", "--replay-trace", tracePath});
    ASSERT_EQ(run.status, 0) << run.tail();

    const std::vector<std::string> trace = linesOf(readFile(tracePath));
    std::vector<std::string> steps;
    size_t stopAt = 0, continueAt = 0, quickAt = 0, revertAt = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const std::string& line = trace[i];
        if (line.rfind("step ", 0) == 0) steps.push_back(line);
        if (line.rfind("stop at ", 0) == 0) stopAt = i;
        if (line.rfind("continue at ", 0) == 0) continueAt = i;
        if (line.rfind("quick at ", 0) == 0) quickAt = i;
        if (line.rfind("revert at ", 0) == 0) revertAt = i;
    }
    ASSERT_EQ(steps.size(), expected.size()) << readFile(tracePath);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].rfind("step " + std::to_string(i) + " ", 0), 0u) << steps[i];
        EXPECT_EQ(steps[i].substr(steps[i].find("wall ")), expected[i]) << "step " << i;
    }
    // No step while stopped; half-second steps after Quick; nothing after leaving, which came at the end.
    ASSERT_GT(stopAt, 0u) << readFile(tracePath);
    EXPECT_EQ(continueAt, stopAt + 1);
    ASSERT_GT(quickAt, continueAt);
    // Steps fall on frames (a sixth of a second at ten times the speed): each gap is within a frame of
    // the half second, and all of them together within a frame of n halves.
    ASSERT_GT(revertAt, quickAt + 2);
    for (size_t i = quickAt + 2; i < revertAt; ++i)
        EXPECT_NEAR(timeOf(trace[i]) - timeOf(trace[i - 1]), 0.5, 0.2) << trace[i];
    EXPECT_NEAR(timeOf(trace[revertAt - 1]) - timeOf(trace[quickAt + 1]),
                0.5 * double(revertAt - quickAt - 2), 0.2);
    EXPECT_EQ(revertAt, trace.size() - 1);
    EXPECT_EQ(trace[revertAt], "revert at " + std::to_string(steps.size() - 1) + " t " +
                                   trace[revertAt - 1].substr(trace[revertAt - 1].find(" t ") + 3, 5));
}

TEST_F(RecordEndToEndTest, ARoomPlayedToItsEndIsListedAndItsFirstHandReplaysAsTheHandLogTellsIt) {
    replayTheFirstHand(0);
}

TEST_F(RecordEndToEndTest, AFlowerRoomsFirstHandReplaysItsFlowersAsTheHandLogTellsThem) {
    replayTheFirstHand(1);
}

TEST_F(RecordEndToEndTest, AnotherIdentityListsNothingAndIsRefusedTheRoomsHands) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    const uint32_t room = playARoom(storedGuest(m_directory.file("client")));
    ASSERT_NE(room, 0u) << m_server.log();
    ProcessResult other = client(script("record_list_empty.ui"), {}, 120, {}, "other");
    ASSERT_EQ(other.status, 0) << other.tail();

    const Guest stranger = storedGuest(m_directory.file("other"));
    ASSERT_FALSE(stranger.account.empty());
    LoopbackClient login(devserver::testing::cipherKeys());
    const uint32_t strangerId = logOn(login, stranger);
    ASSERT_NE(strangerId, 0u);
    login.close();
    LoopbackClient records(devserver::testing::cipherKeys());
    ASSERT_TRUE(records.connect(m_server.port()));
    CMD_GP_GameRecordCredential credential{};
    credential.dwUserID = strangerId;
    std::strncpy(credential.szPassword, stranger.password.c_str(), sizeof credential.szPassword - 1);
    records.send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_CREDENTIAL, &credential, sizeof credential);
    CMD_GP_GameRecordHands request{room};
    records.send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS, &request, sizeof request);
    std::optional<ReceivedPacket> reply = records.receive(kWait);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(is(*reply, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_REFUSED));
    ASSERT_GE(reply->payload.size(), 4u);
    uint32_t code = 0;
    std::memcpy(&code, reply->payload.data(), sizeof code);
    EXPECT_EQ(code, GAME_RECORD_REFUSED_ROOM);
}

}  // namespace
