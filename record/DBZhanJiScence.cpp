// The record list's rows, its two modes (rooms, a room's hands) and the record lines built from the
// mission's replies.
#include "record/DBZhanJiScence.h"

#include <cstdio>

#include "app/shell/ScenceManagerBase.h"
#include "app/shell/UserInfo.h"
#include "engine/Log.h"
#include "plaza/LoginServerAddress.h"
#include "record/KXGameReplayScence.h"
#include "record/RecordDecoder.h"
#include "ui/ButtonEx.h"
#include "ui/Scale9SpriteEx.h"
#include "ui/ScriptData.h"
#include "ui/TextEncoding.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/ZWLabel.h"

namespace {

using engine::Log;
using engine::LogLevel;

constexpr engine::Color3B kInk{144, 4, 4};
constexpr engine::Color3B kPressColour{150, 150, 150};
constexpr const char* kSeparatorImage = "ScenceZhanji/Zhanji_Xian.png";
constexpr const char* kReplayImage = "ScenceZhanji/Zhanji_HuiFang.png";
constexpr int kTableZOrder = 1000;
// The width equals kCellWidth, so a row fills the table from side to side. With rows 185 high, a
// height of 550 shows just under three at once (3 x 185 = 555).
const engine::Size kTableSize{1208, 550};
const engine::Vec2 kTablePosition{-590, -330};

// Gives a code-made node the widget record by which name lookups (and the UI driver) find it.
void nameWidget(engine::Node* node, const std::string& name) {
    // An existing record is reused and renamed, because recycled cells pass through here again for
    // each row they show. The name goes into both the record and the node, so the two stay the
    // same.
    WidgetUserInfo* info = WidgetFun::getUserInfo(node);
    if (!info) {
        info = WidgetUserInfo::create();
        node->setUserObject(info);
    }
    info->name = name;
    node->setName(name);
}

// The anchor is the middle of the left edge, so position fixes where the text starts and it grows
// to the right as it gets longer. The cell's child list keeps the label alive; the returned
// pointer is for later setString calls.
ZWLabel* cellLabel(engine::Node* cell, const char* name, float size, engine::Vec2 position) {
    ZWLabel* label = ZWLabel::create("", {}, size);
    label->setAnchorPoint({0, 0.5f});
    label->setPosition(position);
    label->setColor(kInk);
    nameWidget(label, name);
    cell->addChild(label);
    return label;
}

}  // namespace

// ---- DBZhanJiCell
// -------------------------------------------------------------------------------------------

DBZhanJiCell* DBZhanJiCell::create() {
    // The new cell is autoreleased, so whoever asks for it must retain it or add it to a parent
    // before the pool drains. The parts are made in build, after construction, which leaves
    // RefreshUI with labels it can fill without checks.
    auto* cell = new DBZhanJiCell();
    cell->autorelease();
    cell->build();
    return cell;
}

// Lays out the fixed parts of a row once; RefreshUI later changes just their content. The row is
// 185 high, so y 92.5 centres the row number and the button. Players 0 and 1 share the upper line
// at y 100, players 2 and 3 the lower one at y 60.
void DBZhanJiCell::build() {
    setContentSize({DBZhanJiScence::kCellWidth, DBZhanJiScence::kCellHeight});
    m_rowNumber = cellLabel(this, "RowNumber", 80, {90, 92.5f});
    m_roomLabel = cellLabel(this, "RoomLabel", 28, {200, 145});
    m_dateLabel = cellLabel(this, "DateLabel", 28, {600, 145});
    const engine::Vec2 playerPositions[kPlayers] = {{200, 100}, {600, 100}, {200, 60}, {600, 60}};
    for (int k = 0; k < kPlayers; ++k)
        m_playerLabels[k] =
            cellLabel(this, ("PlayerLabel" + std::to_string(k)).c_str(), 28, playerPositions[k]);
    if (Scale9SpriteEx* separator = Scale9SpriteEx::create(kSeparatorImage)) {
        // Around the centre x of 620 the 1100 wide line spans 70 to 1170, inside the row's 1208.
        separator->setPreferredSize({1100, 3});
        // Centred on its point: from its left end it would run past the row.
        separator->setPosition({620, 10});
        nameWidget(separator, "Separator");
        addChild(separator);
    }
    // The button can be null when creation fails; the row then still works without it, which is
    // why RefreshUI tests the pointer too.
    m_replayButton = ButtonEx::create(kReplayImage, kReplayImage);
    if (m_replayButton) {
        m_replayButton->setPressColor(kPressColour);
        m_replayButton->setAnchorPoint({0, 0.5f});
        m_replayButton->setPosition({1000, 92.5f});
        m_replayButton->setVisible(false);
        nameWidget(m_replayButton, "ReplayButton");
        // A drag over the button is cancelled by the table, so only a release on it replays.
        m_replayButton->addTouchEventListener([this](engine::Widget*, engine::Widget::TouchEventType type) {
            // m_index is read at the moment of release, not when the listener is made, so a
            // recycled cell reports the row it shows now.
            if (type == engine::Widget::TouchEventType::Ended && m_touchCall) m_touchCall(m_index);
        });
        addChild(m_replayButton);
    }
}

void DBZhanJiCell::showRow(long row) {
    nameWidget(this, "ZhanJiCell" + std::to_string(row));
}

// Every part is overwritten on each call, since a recycled cell still carries the previous row's
// texts and button state. Names and scores may differ in length: names {A} with scores {5, 3} give
// "A:5", "null:3", "null:null", "null:null". Entries past the fourth are not shown.
void DBZhanJiCell::RefreshUI(int roomNum, std::string date, std::vector<std::string>& names,
                             std::vector<int>& scores, std::string number, bool showReplay, int index) {
    m_roomLabel->setString(utility::getScriptString("RoomID") + std::to_string(roomNum));
    m_dateLabel->setString(date);
    m_rowNumber->setString(number);
    if (m_replayButton) m_replayButton->setVisible(showReplay);
    m_index = index;
    for (size_t k = 0; k < kPlayers; ++k) {
        const std::string name = k < names.size() ? names[k] : std::string("null");
        const std::string score = k < scores.size() ? std::to_string(scores[k]) : std::string("null");
        m_playerLabels[k]->setString(utility::a_u8(name + ":" + score));
    }
}

// ---- DBZhanJiScence
// -----------------------------------------------------------------------------------------

DBZhanJiScence::DBZhanJiScence()
    : m_mission(std::make_unique<CGPGameRecordMission>(plaza::loginServerAddress().c_str(),
                                                       plaza::loginServerPort())) {
    setName("DBZhanJiScence");
    // The layout must be loaded before the callbacks, the title and the plane are looked up by
    // name, because those nodes come from it. The table is made in code afterwards and put under
    // the plane, so hiding the plane hides the table with it.
    m_mission->setMissionSink(this);
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.loadLayout(kLayoutFile, this);
    widgets.addButtonCB("Zhanji_TuiChu", this, &DBZhanJiScence::Button_Close);
    widgets.addButtonCB("Button_ZhanJi", this, &DBZhanJiScence::Button_ZhanJi);
    WidgetFun::setText(this, "ZhanJiTitle", utility::getScriptString("Home_ZhanJi"));

    m_tableView = engine::TableView::create(this, kTableSize);
    m_tableView->setDirection(engine::ScrollView::Direction::Vertical);
    m_tableView->setVerticalFillOrder(engine::TableView::VerticalFillOrder::TopDown);
    m_tableView->setDelegate(this);
    m_tableView->setPosition(kTablePosition);
    nameWidget(m_tableView, "ZhanJiTable");
    if (engine::Node* plane = WidgetFun::getChildWidget(this, kPlane)) {
        plane->addChild(m_tableView, kTableZOrder);
    } else {
        Log::writef(LogLevel::Error, "DBZhanJiScence: %s has no %s; the list has nowhere to show",
                    kLayoutFile, kPlane);
        addChild(m_tableView, kTableZOrder);
    }
    hideAll();
}

// The base node, which holds the table among its descendants, is destroyed after this body and
// after the members. Clearing the pointers first keeps the table and the mission from calling back
// into a scene that is already partly gone.
DBZhanJiScence::~DBZhanJiScence() {
    m_mission->setMissionSink(nullptr);
    m_tableView->setDataSource(nullptr);
    m_tableView->setDelegate(nullptr);
}

void DBZhanJiScence::EnterScence() {
    setVisible(true);
    WidgetFun::setVisible(this, kPlane, true);
    UserInfo& user = UserInfo::Instance();
    const uint32_t userId = user.getUserID();
    // The credential is set before the request, as the server expects it ahead of any record
    // request on a connection.
    m_mission->setCredential(userId, user.getUserData()->szPassword);
    m_mission->GetGameRecordList(static_cast<int>(userId));
    // Shows what is already held until the reply arrives. If a room's hands were open they stay on
    // screen until onGPBackGameRecordList returns the table to the rooms.
    reload();
}

// Only visibility changes; the lists, the open room and the table stay, which lets recurrence
// bring the same view back.
void DBZhanJiScence::hideAll() {
    WidgetFun::setVisible(this, kPlane, false);
    setVisible(false);
}

void DBZhanJiScence::recurrence() {
    setVisible(true);
    WidgetFun::setVisible(this, kPlane, true);
}

bool DBZhanJiScence::widgetIsVisible() {
    return isVisible() && WidgetFun::isWidgetVisble(this, kPlane);
}

void DBZhanJiScence::Button_ZhanJi(engine::Node*, WidgetUserInfo*) {
    EnterScence();
}

void DBZhanJiScence::Button_Close(engine::Node*, WidgetUserInfo*) {
    // First press with a room open: the rooms are still held in m_rooms, so changing the mode and
    // reloading is enough and no request is sent. The next press, now in room mode, leaves for
    // home.
    if (m_openRoom != kRoomMode) {
        m_openRoom = kRoomMode;
        reload();
        return;
    }
    hideAll();
    if (ScenceManagerBase* scenes = ScenceManagerBase::InstanceBase()) scenes->InHomeScence();
}

void DBZhanJiScence::CellTouchCall(int index) {
    // A late room list may have closed the room, or a stale row may name a hand that is gone.
    if (m_openRoom < 0 || size_t(m_openRoom) >= m_roomLines.size() || index < 0 ||
        size_t(index) >= m_handLines.size()) {
        Log::writef(LogLevel::Info, "DBZhanJiScence: no hand %d in the open room %d; nothing replayed", index,
                    m_openRoom);
        return;
    }
    const tagPrivateRoomRecordLine& room = m_roomLines[size_t(m_openRoom)];
    // The chair is the position of the user's id in the room's list, for example 2 for ids {7, 8,
    // 9, 4} and user 9. It stays 0 when the id is not found. The id is cast to signed to match the
    // stored type.
    int localChair = 0;
    const int32_t self = static_cast<int32_t>(UserInfo::Instance().getUserID());
    for (size_t chair = 0; chair < room.userIds.size(); ++chair)
        if (room.userIds[chair] == self) localChair = static_cast<int>(chair);
    if (ScenceManagerBase* scenes = ScenceManagerBase::InstanceBase()) scenes->replay();
    // The replay copies both lines: a reply arriving while it plays rebuilds these lists.
    KXGameReplayScence::Instance().EnterScence(&room, &m_handLines[size_t(index)], localChair);
}

void DBZhanJiScence::onGPBackGameRecordList(tagGameRecordData* list) {
    // A null list is decoded as empty text. One row index is used for both m_rooms and
    // m_roomLines, so the two must stay in step, entry for entry.
    const int refused = record::decodeRoomList(list ? list->data : std::string(), m_rooms, m_roomLines);
    // Indices into the old list mean nothing in the new one: back to the rooms, no hands shown.
    m_openRoom = kRoomMode;
    m_openRoomNumber = 0;
    m_openRoomNames.clear();
    m_handLines.clear();
    Log::writef(LogLevel::Info, "DBZhanJiScence: %zu rooms listed, %d refused", m_rooms.size(), refused);
    reload();
}

void DBZhanJiScence::onGPBackGameTotalRecord(tagRoundRecordCnt*) {}

void DBZhanJiScence::onGPBackGameTotalRecordLine(std::vector<tagGameRecordData>* lines) {
    // The reply's lines do not say which room they belong to, so the row and number of the request
    // are taken from the mission. Both are tested against the current list, since a new room list
    // may have arrived in between and moved the rows.
    const int roomIndex = m_mission->replyRoomIndex();
    const int roomNumber = m_mission->replyRoomNumber();
    if (!lines || !record::replyFitsRoom(m_rooms, roomIndex, roomNumber)) {
        Log::writef(LogLevel::Info, "DBZhanJiScence: hands of room %d (row %d) no longer listed; ignored",
                    roomNumber, roomIndex);
        return;
    }
    tagPrivateRandTotalRecord& room = m_rooms[size_t(roomIndex)];
    // The mode changes here, on the reply, and not at the touch, so the rooms stay visible while
    // the request is under way. Number and names are copied for the hand rows, which show the same
    // four players throughout.
    m_openRoom = roomIndex;
    m_openRoomNumber = room.roomNumber;
    m_openRoomNames = room.names;
    const int refused = record::decodeHands(m_roomLines[size_t(roomIndex)], *lines, room.hands, m_handLines);
    Log::writef(LogLevel::Info, "DBZhanJiScence: room %d shows %zu hands, %d refused", roomNumber,
                m_handLines.size(), refused);
    reload();
}

// The open room decides the mode. Any change to it or to the lists must be followed by reload, or
// the table keeps working with the old count.
long DBZhanJiScence::numberOfCellsInTableView(engine::TableView*) {
    if (m_openRoom == kRoomMode) return static_cast<long>(m_rooms.size());
    return static_cast<long>(m_handLines.size());
}

engine::Size DBZhanJiScence::tableCellSizeForIndex(engine::TableView*, long) {
    return {kCellWidth, kCellHeight};
}

engine::TableViewCell* DBZhanJiScence::tableCellAtIndex(engine::TableView* table, long idx) {
    auto* cell = dynamic_cast<DBZhanJiCell*>(table->dequeueCell());
    if (!cell) {
        cell = DBZhanJiCell::create();
        // The callback is set once, when the cell is made; recycled cells keep it and just get a
        // new index.
        cell->setTouchCall([this](int index) { CellTouchCall(index); });
    }
    cell->showRow(idx);
    const std::string number = rowNumberText(idx);
    std::vector<int> scores;
    if (m_openRoom == kRoomMode) {
        // An index outside the list still returns a cell, with its earlier content, because the
        // table needs one to place.
        if (idx < 0 || size_t(idx) >= m_rooms.size()) return cell;
        tagPrivateRandTotalRecord& room = m_rooms[size_t(idx)];
        scores.assign(room.totalScores.begin(), room.totalScores.end());
        cell->RefreshUI(room.roomNumber, dateText(room.date), room.names, scores, number, false, 0);
        return cell;
    }
    if (m_openRoom < 0 || size_t(m_openRoom) >= m_rooms.size()) return cell;
    const std::vector<tagPrivateRandRecordChild>& hands = m_rooms[size_t(m_openRoom)].hands;
    if (idx < 0 || size_t(idx) >= hands.size()) return cell;
    scores.assign(hands[size_t(idx)].scores.begin(), hands[size_t(idx)].scores.end());
    // The row index goes into the cell and comes back through CellTouchCall, where it selects the
    // entry of m_handLines. Rows and hand lines must therefore keep the same order.
    cell->RefreshUI(m_openRoomNumber, dateText(hands[size_t(idx)].date), m_openRoomNames, scores, number,
                    true, static_cast<int>(idx));
    return cell;
}

void DBZhanJiScence::tableCellTouched(engine::TableView*, engine::TableViewCell* cell) {
    // Only the replay button acts on a hand row.
    if (m_openRoom != kRoomMode || !cell) return;
    const long idx = cell->getIdx();
    if (idx < 0 || size_t(idx) >= m_rooms.size()) return;
    m_touchedRoom = static_cast<int>(idx);
    // The row travels with the room number so that the reply can be matched to both.
    m_mission->GetPrivateRandTotalRecord(m_rooms[size_t(idx)].roomNumber, m_touchedRoom);
}

std::string DBZhanJiScence::rowNumberText(long idx) {
    char text[24];
    // The index counts from 0, so row 0 reads "1". Even the longest 64-bit value, 20 characters
    // with its sign, fits in 24 bytes.
    std::snprintf(text, sizeof text, "%ld", idx + 1);
    return text;
}

std::string DBZhanJiScence::dateText(const tagRecordDate& date) {
    // For example, 5 March 2024 at 09:07:02 reads "2024/3/5 9:7:2". snprintf cuts a longer text at
    // the buffer's end and still terminates it.
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d", date.year, date.month, date.day, date.hour,
                  date.minute, date.second);
    return text;
}

void DBZhanJiScence::reload() {
    m_tableView->reloadData();
}
