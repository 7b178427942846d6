// The private room at the table, headless: the room information, the rules label, the invitation, the
// player's card and the dismissal vote with its countdown, as records the session passes; one case per
// mended fault of the vote (the table below).
#include <functional>

#include "TableTestSupport.h"
#include "game/mj/KXMJGameScence.h"

namespace {

using namespace tabletest;

// Drives the table's private-room handlers with hand-built records and button callbacks, then
// reads the result back from the widgets. The fixture's room() and vote() fill a record and hand
// it straight to the table, while its small readers return the texts and visibility the tests
// compare. Time moves only through frames(), a quarter of a second each, so hides and countdowns
// are checked by counting frames. The parameterized suite at the end runs each entry of kMends
// against the same fixture, and Links catches the invitations the table would share.
class Links : public ITableShareSink {
public:
    void shareTableScreen(const std::string&) override {}
    void shareTableLink(const std::string& url, const std::string& title, const std::string& text) override {
        // Joining the three parts with a bar lets one string comparison check address, title and
        // text together.
        shared.push_back(url + "|" + title + "|" + text);
    }
    std::vector<std::string> shared;
};

class PrivateTable : public TableTest {
public:
    // The creator is the local player and the room number is fixed at 123456, which the room label
    // and invitation tests expect to read back.
    void room(uint8_t type, uint32_t rules, uint8_t started, uint32_t played, uint32_t total = 8) {
        CMD_GF_Private_Room_Info info;
        info.cbGameType = type;
        info.dwRuleMask = rules;
        info.bStartGame = started;
        info.dwPlayCount = played;
        info.dwRoomNum = 123456;
        info.dwCreateUserID = kMe;
        info.dwPlayTotal = total;
        table->OnSocketSubPrivateRoomInfo(&info);
    }
    // A dismissal record: the agreeing and refusing chairs, the seconds at offset 808.
    void vote(std::vector<uint32_t> agreed, std::vector<uint32_t> refused, uint32_t seconds = 120,
              uint32_t agreeCount = 0xFFFFFFFF) {
        // Entries past the two lists stay zero, and zero is also the local player's chair, so the
        // counts alone mark where each list ends.
        CMD_GF_Private_Dismiss_Info info{};
        // 0xFFFFFFFF means "not given" and yields the length of the list, so {1, 2} sends a count
        // of 2. A real count of 0xFFFFFFFF therefore cannot be sent this way; the huge-count case
        // fills its own record.
        info.dwDismissUserCount = agreeCount == 0xFFFFFFFF ? uint32_t(agreed.size()) : agreeCount;
        // The lists must fit the record's chair arrays, since the loops copy whatever they are
        // given.
        for (size_t i = 0; i < agreed.size(); ++i) info.dwDissChairID[i] = agreed[i];
        info.dwNotAgreeUserCout = uint32_t(refused.size());
        for (size_t i = 0; i < refused.size(); ++i) info.dwNotAgreeChairID[i] = refused[i];
        info.dwValue = seconds;
        table->OnSocketSubPrivateDismissInfo(&info);
    }
    std::string line(int index) {
        return WidgetFun::getTextStr(widget("PrivateDismissPlane:DissPrivateName" + std::to_string(index)));
    }
    // Reads five rows although the table fills at most four, so that a surplus row would show up
    // as text in the last one.
    std::vector<std::string> lines() {
        std::vector<std::string> all;
        for (int i = 0; i <= 4; ++i) all.push_back(line(i));
        return all;
    }
    std::string countdown() { return WidgetFun::getTextStr(widget("PrivateDismissPlane:jieSan_zi")); }
    // True only when both widgets show. A false result may mean that just one is hidden, so a test
    // that needs both gone checks each by itself.
    bool voteButtons() { return visible("PrivateDismissAction") && visible("Button_DismissPrivateNot"); }
    // The expected wording is looked up by key in the script data, so a change of wording there
    // does not break the comparisons.
    static std::string text(const char* key) { return ScriptData<std::string>(key).Value(); }
    static std::string waiting(const std::string& name) { return name + " " + text("dengdaixuanze"); }
    static std::string asking(const std::string& name) { return name + " 申请解散房间"; }
};

// The start flag settles the two buttons: 0 shows them, 1 hides them, whatever the hand count. The
// last record follows one that already hid the invite button, so it checks that a hand count of 0
// does not bring the button back.
TEST_F(PrivateTable, BeforeTheFirstHandTheRoomShowsItsNumberRoundsAndTheInviteAndDismissButtons) {
    room(0, 2, 0, 0);
    EXPECT_TRUE(visible("PrivateInfo"));
    EXPECT_EQ(WidgetFun::getTextStr(widget("PrivateInfo:RoomID")), "123456");
    EXPECT_TRUE(visible("XZDDButton_WeiXinFriend"));
    EXPECT_TRUE(visible("Button_DismissPrivate_Center"));
    room(0, 2, 1, 1);
    EXPECT_FALSE(visible("XZDDButton_WeiXinFriend"));
    EXPECT_FALSE(visible("Button_DismissPrivate_Center"));
    // Started but no hand counted yet is after the start too.
    room(0, 2, 1, 0);
    EXPECT_FALSE(visible("XZDDButton_WeiXinFriend"));
}

TEST_F(PrivateTable, TheRulesLabelJoinsTheWordsOfBitsOneToSixWithTheSeparator) {
    struct Case {
        uint32_t flags;
        std::string text;
    };
    // The separator is the character 2. Mask 0x06 has bits 1 and 2 set and gives two words with
    // one separator; 0x7E sets bits 1 to 6 and gives six words. Bits 0 and 7 have no word, so 0x01
    // and 0x80 leave the text empty and the label hidden.
    const Case cases[] = {{0x06, "抓四鸟2抓六鸟"},
                          {0x01, ""},
                          {0x02, "抓四鸟"},
                          {0x7E, "抓四鸟2抓六鸟2抢杠胡2七对2清一色2杠上花"},
                          {0x80, ""}};
    for (const Case& c : cases) {
        table->showRole(c.flags);
        EXPECT_EQ(table->getRoleText(), c.text) << c.flags;
        EXPECT_EQ(visible("YouXi_GuiZe"), !c.text.empty()) << c.flags;
    }
    engine::Node* label = widget("YouXi_GuiZe")->getChildByName("role");
    ASSERT_NE(label, nullptr);
    // This time the mask arrives in a room record: 4 is bit 2 alone. The pointer comparison below
    // proves that the existing label was given the new text instead of a second one being added.
    room(0, 4, 0, 0);
    EXPECT_EQ(table->getRoleText(), "抓六鸟");
    EXPECT_EQ(widget("YouXi_GuiZe")->getChildByName("role"), label) << "one label, reused";
}

TEST_F(PrivateTable, TheInvitationNamesTheRoomTypeLengthAndTheBirdRuleOfTypeZero) {
    Links links;
    // The table keeps a pointer to this local object, so the pointer is cleared at the end of the
    // test, before the object goes.
    table->setShareSink(&links);
    struct Case {
        uint8_t type;
        uint32_t flags;
        uint32_t total;
        std::string tail;
    };
    // For type 0 the masks 1, 2 and 4 name two, four and six birds; mask 3 combines two of them
    // and gets no bird text. Type 1 gets none for mask 2 either. Bit 0 counts here although the
    // rules label has no word for it.
    const Case cases[] = {{0, 1, 8, " 抓鸟 8局数 抓2鸟"}, {0, 2, 16, " 抓鸟 16局数 抓4鸟"},
                          {0, 4, 8, " 抓鸟 8局数 抓6鸟"}, {0, 3, 8, " 抓鸟 8局数"},
                          {1, 0, 16, " 花牌 16局数"},     {1, 2, 8, " 花牌 8局数"}};
    for (const Case& c : cases) {
        room(c.type, c.flags, 0, 0, c.total);
        WidgetManager::Instance().callButtonCallbacks("XZDDButton_WeiXinFriend",
                                                      widget("XZDDButton_WeiXinFriend"), nullptr);
        // Stops the test here when nothing was shared, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(links.shared.empty());
        EXPECT_EQ(links.shared.back(),
                  text("ShareWeiXinUrl") + "|" + text("ShareWeiXinTitel") + "|房间号：123456" + c.tail)
            << int(c.type) << " " << c.flags;
    }
    table->setShareSink(nullptr);
}

TEST_F(PrivateTable, AHeadTapShowsThePlayersWholeAddressAndRoomCardsInSixtyFourBits) {
    // 31 bytes, the whole field the session keeps.
    const std::string address = "2001:db8:85a3:8d3:1319:8a2e:370";
    ASSERT_EQ(address.size(), 31u);
    table->onGPAccountInfoHttpIP(kMe + 2, address, "");
    // The value does not fit 32 bits: cut to that width, 5000000000 would show as 705032704.
    seatOf(2)->GetUserInfo()->lInsure = 5000000000LL;
    engine::Node* head = WidgetFun::getChildWidget(seatOf(2)->getPlayerNode(), "ButtonPlayerHeadClick");
    ASSERT_NE(head, nullptr);
    WidgetManager::Instance().callButtonCallbacks("ButtonPlayerHeadClick", head,
                                                  WidgetFun::getUserInfo(head));
    // The card belongs to the PopScence singleton, not to the table, so it is searched for from
    // there.
    engine::Node* card = WidgetFun::getChildWidget(&PopScence::Instance(), "PlayerInfoPlane");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(card, "PopIP")), address);
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(card, "PopFangKa")), "5000000000");
    // The card shows the user id raised by 100000.
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(card, "PopID")),
              std::to_string(kMe + 2 + 100000));
    EXPECT_EQ(WidgetFun::getTextStr(WidgetFun::getChildWidget(card, "PopName")), "p2");
}

TEST_F(PrivateTable, AHeadWithoutAKnownUserShowsNothing) {
    // Each text fails to name a user at the table: some are not whole numbers, and 99999999999
    // lies above the 32-bit maximum of 4294967295.
    for (const char* id : {"", "0", "12x", "-5001", "99999999999"}) {
        engine::Node* head = WidgetFun::getChildWidget(seatOf(1)->getPlayerNode(), "ButtonPlayerHeadClick");
        WidgetFun::setWidgetUserInfo(head, "UserID", id);
        WidgetManager::Instance().callButtonCallbacks("ButtonPlayerHeadClick", head,
                                                      WidgetFun::getUserInfo(head));
        EXPECT_FALSE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "PlayerInfoPlane")) << id;
    }
}

// Rows come in a fixed order: the first agreeing chair as the asker, then the others who agreed,
// then those who refused, then the undecided by chair. With {1, 2} and {3} that gives p1, p2, p3
// and the waiting p0. The buttons stay because the local player at chair 0 has not chosen in
// either record.
TEST_F(PrivateTable, AVoteOfAnotherPlayerListsTheAskerThenTheSeatedPlayersStillToChoose) {
    vote({1}, {});
    EXPECT_TRUE(visible("PrivateDismissPlane"));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{asking("p1"), waiting("p0"), waiting("p2"), waiting("p3"), ""}));
    EXPECT_TRUE(voteButtons());
    vote({1, 2}, {3});
    EXPECT_EQ(lines(), (std::vector<std::string>{asking("p1"), "p2 " + text("tongyijiesan"),
                                                 "p3 " + text("jujuejiesan"), waiting("p0"), ""}));
    EXPECT_TRUE(voteButtons());
}

TEST_F(PrivateTable, AVoteClosesTheSameAddressWarningAndComesToTheFront) {
    PopScence::Instance().showZuoBiTipPlane("p1 p2", PopScence::Callback{}, PopScence::Callback{});
    ASSERT_TRUE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "ZuoBiTipPlane"));
    vote({1}, {});
    EXPECT_FALSE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "ZuoBiTipPlane"));
    EXPECT_EQ(widget("PrivateDismissPlane")->getLocalZOrder(), 100);
}

// The three records put chair 0 in each place that counts as a choice: as asker, as a later
// agreeing chair and as a refusing one.
TEST_F(PrivateTable, TheLocalPlayerAskingOrHavingVotedMayNotVote) {
    vote({0}, {});
    EXPECT_FALSE(voteButtons());
    vote({1, 0}, {});
    EXPECT_FALSE(voteButtons());
    vote({1}, {0});
    EXPECT_FALSE(visible("PrivateDismissAction"));
}

TEST_F(PrivateTable, TheCountdownComesFromTheRecordAndItsTextChangesWithTheWholeSecondOnly) {
    vote({1}, {}, 3);
    EXPECT_FLOAT_EQ(table->getDismissCountdown(), 3.0f);
    // One frame takes 3.0 to 2.75, and the text shows the whole seconds left, rounded down to 2.
    frames(1);
    EXPECT_EQ(countdown(), "2");
    // A marker the table would never write: if the text were set again on each frame, the x would
    // be gone after the next one.
    WidgetFun::setTextStr(widget("PrivateDismissPlane:jieSan_zi"), "x");
    frames(3);  // 2.5, 2.25, 2.0: the same second
    EXPECT_EQ(countdown(), "x");
    // 2.0 becomes 1.75, the first change of the whole second since the marker was set.
    frames(1);
    EXPECT_EQ(countdown(), "1");
    // Seconds outside 1..3600 leave the countdown running on.
    for (uint32_t seconds : {0u, 3601u, 0xFFFFFFFFu}) {
        // No frame passes inside the loop, so the countdown must keep its 1.75 through all three
        // refused values.
        const float before = table->getDismissCountdown();
        vote({1}, {}, seconds);
        EXPECT_FLOAT_EQ(table->getDismissCountdown(), before) << seconds;
    }
    // The upper bound itself is accepted; one frame later 3599.75 shows as 3599.
    vote({1}, {}, 3600);
    EXPECT_FLOAT_EQ(table->getDismissCountdown(), 3600.0f);
    frames(1);
    EXPECT_EQ(countdown(), "3599");
}

// One case per mended fault ----------------------------------------------------------------------------

struct MendCase {
    const char* name;
    // The cases are plain lambdas, not members of the fixture, so they can reach only its public
    // helpers through this reference.
    std::function<void(PrivateTable&)> run;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the bytes of the struct.
void PrintTo(const MendCase& mend, std::ostream* out) {
    *out << mend.name;
}

class VoteMend : public PrivateTable, public ::testing::WithParamInterface<MendCase> {};

TEST_P(VoteMend, Holds) {
    // An ASSERT inside a case leaves only its lambda, so a step added after this call would still
    // run.
    GetParam().run(*this);
}

const MendCase kMends[] = {
    {"ChairsOutOfRangeWithoutAPlayerOrNamedTwiceAreSkipped",
     [](PrivateTable& t) {
         t.setStatus(kMe + 3, 3, US_NULL);
         ASSERT_EQ(t.seatOf(3)->getUserItem(), nullptr);
         // Agreeing: 7 is out of range, the first 1 becomes the asker, the second 1 is a repeat,
         // chair 3 is empty and 0x80000000 would be negative as a signed int. Refusing: 2 counts,
         // 1 is already listed and 4 is just past the last chair. Only p0 is left to wait.
         t.vote({7, 1, 1, 3, 0x80000000u}, {2, 1, 4});
         EXPECT_EQ(t.lines(), (std::vector<std::string>{PrivateTable::asking("p1"),
                                                        "p2 " + PrivateTable::text("jujuejiesan"),
                                                        PrivateTable::waiting("p0"), "", ""}));
         EXPECT_TRUE(t.visible("PrivateDismissAction"));
     }},
    {"AHugeCountReadsNoFurtherThanTheRecordAndLinesStopAtFour",
     [](PrivateTable& t) {
         // Every chair of the hundred names chair 2: one line for it, the pending ones after it.
         CMD_GF_Private_Dismiss_Info info{};
         // Both counts go far past the hundred entries, so the table has to limit its loops by the
         // arrays and not by the record's word.
         info.dwDismissUserCount = 0xFFFFFFFFu;
         for (uint32_t& chair : info.dwDissChairID) chair = 2;
         info.dwNotAgreeUserCout = 0xFFFFFFFFu;
         for (uint32_t& chair : info.dwNotAgreeChairID) chair = 1;
         info.dwValue = 60;
         t.table->OnSocketSubPrivateDismissInfo(&info);
         EXPECT_EQ(t.lines(), (std::vector<std::string>{
                                  PrivateTable::asking("p2"), "p1 " + PrivateTable::text("jujuejiesan"),
                                  PrivateTable::waiting("p0"), PrivateTable::waiting("p3"), ""}));
     }},
    {"ARecordWithOnlyUnusableAgreeingChairsClosesTheVote",
     [](PrivateTable& t) {
         t.vote({1}, {});
         // Neither chair exists, so the record has no asker left and must act like one with an
         // empty agreeing list.
         t.vote({9, 12}, {});
         EXPECT_FALSE(t.voteButtons());
         // 13 frames are 3.25 s, just past the three seconds for which a closed vote stays on
         // screen.
         t.frames(13);
         EXPECT_FALSE(t.visible("PrivateDismissPlane"));
     }},
    {"ANewVoteWithinThreeSecondsOfAClosingRecordStaysShown",
     [](PrivateTable& t) {
         t.vote({1}, {});
         t.vote({}, {});
         // The new vote comes 1 s after the closing record. The 12 frames after it reach 4 s, past
         // the moment at which the earlier hide would have struck.
         t.frames(4);
         t.vote({2}, {});
         t.frames(12);
         EXPECT_TRUE(t.visible("PrivateDismissPlane")) << "the closing record's hide was cancelled";
         EXPECT_EQ(t.line(0), PrivateTable::asking("p2"));
         EXPECT_TRUE(t.voteButtons());
     }},
    {"AClosingRecordHidesTheVoteButtonsAtOnce",
     [](PrivateTable& t) {
         t.vote({1}, {});
         ASSERT_TRUE(t.voteButtons());
         t.vote({}, {});
         // The plane outlasts the buttons: the result can still be read for three seconds, but
         // nobody can vote on it.
         EXPECT_TRUE(t.visible("PrivateDismissPlane"));
         EXPECT_FALSE(t.visible("PrivateDismissAction"));
         EXPECT_FALSE(t.visible("Button_DismissPrivateNot"));
         t.frames(13);
         EXPECT_FALSE(t.visible("PrivateDismissPlane"));
     }},
};

INSTANTIATE_TEST_SUITE_P(PrivateTable, VoteMend, ::testing::ValuesIn(kMends),
                         [](const ::testing::TestParamInfo<MendCase>& info) {
                             // The case name becomes part of the test name, so it must be unique
                             // and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

}  // namespace
