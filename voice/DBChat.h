// The table's chat panel: nine ready-made phrases in a scrolling list, a typing field with its send
// button and fifteen expression buttons. A tapped phrase goes to the table, which sends it; the panel only
// keeps the two pauses that stop phrases from coming too fast: 3 s after a phrase, and while typing and
// 1 s after. One process-wide node, made by the scene manager; main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Node.h"
#include "engine/widgets/TableView.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class DBChat : public engine::Node,
               public engine::TableViewDataSource,
               public engine::TableViewDelegate,
               public FvSingleton<DBChat> {
public:
    static constexpr const char* kLayoutFile = "Script/DBLiaoTian.xml";
    static constexpr int kFirstPhraseKey = 15;
    static constexpr int kPhraseCount = 9;
    static constexpr float kPhrasePauseSeconds = 3.0f;
    static constexpr float kTypingPauseSeconds = 1.0f;
    // Tags of the two pauses' actions.
    static constexpr int kPhrasePauseTag = 8201;
    static constexpr int kTypingPauseTag = 8202;

    DBChat();
    ~DBChat() override;

    void init();
    void Button_LiaoTian(engine::Node* sender, WidgetUserInfo* info);
    // Re-enables phrases and empties the typing field.
    void EnterScence();
    void hideAll();
    void HideAll() { hideAll(); }
    bool widgetIsVisible() const;

    void EditBegin();
    void EditEnd();
    void EnableTouchSend() { m_typingAllowsPhrase = true; }
    // A touched row: sends its phrase through the table unless a pause holds it back.
    void phraseTapped(long row);

    const std::vector<std::string>& phrases() const { return m_phrases; }
    engine::TableView* phraseList() const { return m_list; }
    bool typingAllowsPhrase() const { return m_typingAllowsPhrase; }
    bool phraseReady() const { return m_phraseReady; }

    // TableViewDataSource
    long numberOfCellsInTableView(engine::TableView* table) override;
    engine::Size cellSizeForTable(engine::TableView* table) override;
    engine::TableViewCell* tableCellAtIndex(engine::TableView* table, long idx) override;
    // TableViewDelegate
    void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;

private:
    std::vector<std::string> m_phrases;
    engine::TableView* m_list = nullptr;
    bool m_typingAllowsPhrase = true;
    bool m_phraseReady = true;
};
