// The chat panel: its layout, the phrase list and the pauses.
#include "voice/DBChat.h"

#include "engine/Log.h"
#include "engine/scene/Actions.h"
#include "game/mj/KXMJGameScence.h"
#include "ui/EditBoxWidget.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "voice/KXChatCell.h"

namespace {

// Runs the chat panel, from its layout to handing a tapped phrase to the table. init loads the
// phrases, hooks up the list, the open button and the typing field, and leaves the panel closed. A
// tap passes from tableCellTouched to phraseTapped, which lets it through only while both flags
// are set. The typing flag follows the edit field and the phrase flag follows a timed action on
// the panel; EnterScence sets both afresh when the panel opens.
constexpr const char* kPlane = "DBLiaoTianPlane";
constexpr const char* kListParent = "Chat_MSG_Node";
constexpr const char* kEditBox = "EditBox_Chat";
constexpr const char* kRowName = "ChatRow";

}  // namespace

DBChat::DBChat() {
    setName("DBChat");
    init();
}

DBChat::~DBChat() {
    // The hook is taken back while the table exists; InstanceIfExists avoids creating a table just
    // to clear it.
    if (KXMJGameScence* table = KXMJGameScence::InstanceIfExists()) table->setChatHideHook(nullptr);
    if (m_list) {
        // The base class releases the child nodes after this body, so the list must stop pointing
        // at the panel first.
        m_list->setDataSource(nullptr);
        m_list->setDelegate(nullptr);
    }
}

void DBChat::init() {
    WidgetManager& widgets = WidgetManager::Instance();
    if (!widgets.loadLayout(kLayoutFile, this))
        engine::Log::writef(engine::LogLevel::Warn, "DBChat: %s missing", kLayoutFile);
    widgets.addButtonCB("Button_YouXiLiaoTian", this, &DBChat::Button_LiaoTian);
    // The table sits below this library; it closes the panel through this hook after sending.
    KXMJGameScence::Instance().setChatHideHook([] {
        if (DBChat* chat = DBChat::InstanceIfExists()) chat->hideAll();
    });
    // Loads the texts of Room_Chat_15 to Room_Chat_23 in row order. This has to precede
    // reloadData, which asks for the row count.
    for (int n = kFirstPhraseKey; n < kFirstPhraseKey + kPhraseCount; ++n)
        m_phrases.push_back(utility::getScriptString("Room_Chat_" + std::to_string(n)));
    m_list = engine::TableView::create(this, {475, 313});
    m_list->setDirection(engine::ScrollView::Direction::Vertical);
    m_list->setPosition({-232, -182});
    m_list->setDelegate(this);
    m_list->setVerticalFillOrder(engine::TableView::VerticalFillOrder::TopDown);
    if (engine::Node* parent = WidgetFun::getChildWidget(this, kListParent)) {
        parent->addChild(m_list);
    } else {
        engine::Log::writef(engine::LogLevel::Warn, "DBChat: no %s for the phrases", kListParent);
        addChild(m_list);
    }
    m_list->reloadData();
    if (auto* edit = dynamic_cast<EditBoxWidget*>(WidgetFun::getChildWidget(this, kEditBox)))
        edit->SetEditAction([this] { EditBegin(); }, [this] { EditEnd(); });
    m_typingAllowsPhrase = true;
    m_phraseReady = true;
    hideAll();
}

void DBChat::Button_LiaoTian(engine::Node*, WidgetUserInfo*) {
    setVisible(true);
    WidgetFun::setVisible(this, kPlane, true);
    EnterScence();
}

void DBChat::EnterScence() {
    m_typingAllowsPhrase = true;
    // Sending a phrase closes the panel, so a pause that opening ended would never hold a phrase back:
    // the 3 s after a phrase run on while the panel is opened again.
    m_phraseReady = getActionByTag(kPhrasePauseTag) == nullptr;
    WidgetFun::setEditeText(WidgetFun::getChildWidget(this, kEditBox), "");
}

void DBChat::hideAll() {
    WidgetFun::setVisible(this, kPlane, false);
    // The node too, so that a closed panel never counts as a screen on top.
    setVisible(false);
}

// Both the node and the plane must be visible, matching the two that hideAll hides.
bool DBChat::widgetIsVisible() const {
    return isVisible() && WidgetFun::isWidgetVisble(const_cast<DBChat*>(this), kPlane);
}

void DBChat::EditBegin() {
    m_typingAllowsPhrase = false;
}

void DBChat::EditEnd() {
    engine::Node* edit = WidgetFun::getChildWidget(this, kEditBox);
    if (!edit) return;
    // Restarts the pause instead of adding a second one: when typing ends at 0 s and again at 0.6
    // s, phrases are released at 1.6 s, not at 1.0 s.
    edit->stopAllActionsByTag(kTypingPauseTag);
    engine::Action* pause =
        engine::Sequence::create({engine::DelayTime::create(kTypingPauseSeconds),
                                  engine::CallFunc::create([this] { EnableTouchSend(); })});
    pause->setTag(kTypingPauseTag);
    edit->runAction(pause);
}

void DBChat::phraseTapped(long row) {
    // Either flag holds the tap back. When both do, the log names the pause after a phrase.
    if (!m_typingAllowsPhrase || !m_phraseReady) {
        engine::Log::writef(engine::LogLevel::Info, "DBChat: phrase row %ld held back (%s)", row,
                            m_phraseReady ? "typing" : "pause after a phrase");
        return;
    }
    // A row outside the list sends nothing and starts no pause, so it cannot hold the next phrase back.
    if (row < 0 || size_t(row) >= m_phrases.size()) {
        engine::Log::writef(engine::LogLevel::Warn, "DBChat: phrase row %ld refused", row);
        return;
    }
    // The flag and the timer are set before the table is called, because that call can close the
    // panel. The tag lets EnterScence see that the pause is still running: a panel reopened 2 s
    // after a phrase holds phrases back for one more second.
    m_phraseReady = false;
    stopAllActionsByTag(kPhrasePauseTag);
    engine::Action* pause =
        engine::Sequence::create({engine::DelayTime::create(kPhrasePauseSeconds),
                                  engine::CallFunc::create([this] { m_phraseReady = true; })});
    pause->setTag(kPhrasePauseTag);
    runAction(pause);
    if (KXMJGameScence* table = KXMJGameScence::InstanceIfExists())
        table->DBChatMsgCallBack(m_phrases[size_t(row)], int(row));
}

long DBChat::numberOfCellsInTableView(engine::TableView*) {
    return long(m_phrases.size());
}

engine::Size DBChat::cellSizeForTable(engine::TableView*) {
    return {KXChatCell::kWidth, KXChatCell::kHeight};
}

engine::TableViewCell* DBChat::tableCellAtIndex(engine::TableView* table, long idx) {
    // A reused cell still carries its former row, so name and text are set again whether the cell
    // is recycled or new. An index outside the phrases shows an empty text.
    auto* cell = dynamic_cast<KXChatCell*>(table->dequeueCell());
    if (!cell) cell = KXChatCell::create();
    cell->setName(kRowName + std::to_string(idx));
    cell->RefreshUI(idx >= 0 && size_t(idx) < m_phrases.size() ? m_phrases[size_t(idx)] : std::string());
    return cell;
}

void DBChat::tableCellTouched(engine::TableView*, engine::TableViewCell* cell) {
    if (cell) phraseTapped(cell->getIdx());
}
