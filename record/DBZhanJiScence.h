// The record list: the user's finished private rooms as a scrolling table and, for a chosen room, its
// recorded hands, each with a replay button that starts the replay player. It owns the game-record mission
// and is its sink; the replies become the record lines it keeps for the replay. One process-wide node made
// by the scene manager, shown and hidden, never rebuilt; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/widgets/TableView.h"
#include "record/GPGameRecordMission.h"
#include "record/RecordLines.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class ZWLabel;
class ButtonEx;

// One row of the table, built in code. Its parts carry widget names, so that lookups by name find them
// under ZhanJiCell<row>: RowNumber, RoomLabel, DateLabel, PlayerLabel0..3, ReplayButton.
class DBZhanJiCell : public engine::TableViewCell {
public:
    static constexpr int kPlayers = 4;

    static DBZhanJiCell* create();

    // Fills the row: the room label is the script text "RoomID" and the room number; each player label is
    // name ":" score, "null" standing in for a missing name or score, converted from GB18030.
    void RefreshUI(int roomNum, std::string date, std::vector<std::string>& names, std::vector<int>& scores,
                   std::string number, bool showReplay, int index);
    // Called with the kept index when the replay button is released.
    void setTouchCall(std::function<void(int)> call) { m_touchCall = std::move(call); }
    int getIndex() const { return m_index; }
    // Names the cell ZhanJiCell<row> for the row it shows.
    void showRow(long row);

protected:
    DBZhanJiCell() = default;

private:
    void build();

    ZWLabel* m_rowNumber = nullptr;
    ZWLabel* m_roomLabel = nullptr;
    ZWLabel* m_dateLabel = nullptr;
    ZWLabel* m_playerLabels[kPlayers] = {};
    ButtonEx* m_replayButton = nullptr;
    int m_index = 0;
    std::function<void(int)> m_touchCall;
};

class DBZhanJiScence : public engine::Node,
                       public CGGameRecordSink,
                       public engine::TableViewDataSource,
                       public engine::TableViewDelegate,
                       public FvSingleton<DBZhanJiScence> {
public:
    static constexpr const char* kLayoutFile = "Script/DBRecordScence.xml";
    static constexpr const char* kPlane = "DBZhanJiPlane";
    static constexpr int kRoomMode = -1;
    static constexpr float kCellWidth = 1208;
    static constexpr float kCellHeight = 185;

    DBZhanJiScence();
    ~DBZhanJiScence() override;

    // Shows the list and asks for the user's rooms (the credential of the logged-on user goes with it).
    void EnterScence();
    void hideAll();
    void HideAll() { hideAll(); }
    // Shows the list again as it was, asking for nothing (back from a replay).
    void recurrence();
    bool widgetIsVisible();

    // Zhanji_TuiChu: from the hands back to the rooms; from the rooms back home.
    void Button_Close(engine::Node* node, WidgetUserInfo* info);
    void Button_ZhanJi(engine::Node* node, WidgetUserInfo* info);
    // Replays hand index of the open room; nothing outside the open room's hands.
    void CellTouchCall(int index);

    // CGGameRecordSink
    void onGPBackGameRecordList(tagGameRecordData* list) override;
    void onGPBackGameTotalRecord(tagRoundRecordCnt* count) override;
    void onGPBackGameTotalRecordLine(std::vector<tagGameRecordData>* lines) override;

    // TableViewDataSource and TableViewDelegate
    long numberOfCellsInTableView(engine::TableView* table) override;
    engine::Size tableCellSizeForIndex(engine::TableView* table, long idx) override;
    engine::TableViewCell* tableCellAtIndex(engine::TableView* table, long idx) override;
    void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;

    // The row number's text: the row index + 1.
    static std::string rowNumberText(long idx);
    // "year/month/day hour:minute:second", numbers without leading zeros.
    static std::string dateText(const tagRecordDate& date);

    engine::TableView* tableView() const { return m_tableView; }
    CGPGameRecordMission& mission() { return *m_mission; }
    int openRoom() const { return m_openRoom; }
    int touchedRoom() const { return m_touchedRoom; }
    const std::vector<tagPrivateRandTotalRecord>& rooms() const { return m_rooms; }
    const std::vector<tagPrivateRoomRecordLine>& roomLines() const { return m_roomLines; }
    const std::vector<tagPrivateRoundVideoLine>& handLines() const { return m_handLines; }

private:
    void reload();

    std::unique_ptr<CGPGameRecordMission> m_mission;
    engine::TableView* m_tableView = nullptr;
    std::vector<tagPrivateRandTotalRecord> m_rooms;
    std::vector<tagPrivateRoundVideoLine> m_handLines;
    std::vector<tagPrivateRoomRecordLine> m_roomLines;
    int m_openRoomNumber = 0;
    std::vector<std::string> m_openRoomNames;
    int m_openRoom = kRoomMode;
    int m_touchedRoom = 0;
};
