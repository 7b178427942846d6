// The table's side of quick chat: sending phrases, typed texts and expressions from the chat panel's
// buttons, and showing what the server relays at the sender's seat. Chat texts are the players' own: only
// their sizes and the senders' ids are logged.
#include <charconv>

#include "engine/Log.h"
#include "engine/render/SystemFont.h"
#include "game/mj/KXMJGameScence.h"
#include "game/mj/LSound.h"
#include "plaza/TextField.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

void KXMJGameScence::initChat() {
    WidgetManager& widgets = WidgetManager::Instance();
    for (int index = 0; index < KXMJPlayer::kExpressionCount; ++index)
        widgets.addButtonCB("DBButton_LiaoTian_" + std::to_string(index), this,
                            &KXMJGameScence::DBButton_ExpressionItem);
    widgets.addButtonCB("DBButton_LiaoTianFaSong", this, &KXMJGameScence::DBButton_FaSong);
}

int KXMJGameScence::expressionIndexOf(const std::string& idex) {
    int index = -1;
    const char* end = idex.data() + idex.size();
    const auto [at, error] = std::from_chars(idex.data(), end, index);
    if (idex.empty() || error != std::errc() || at != end) return -1;
    return index >= 0 && index < KXMJPlayer::kExpressionCount ? index : -1;
}

void KXMJGameScence::DBChatMsgCallBack(const std::string& text, int row) {
    onEventChat(text, kChatColour);
    onEventExpression(uint16_t(row + kPhraseBase));
    if (m_hideChat) m_hideChat();
}

void KXMJGameScence::DBButton_FaSong(engine::Node* button, WidgetUserInfo*) {
    engine::Node* parent = button ? button->getParent() : nullptr;
    const std::string text = WidgetFun::getEditeText(parent, "EditBox_Chat");
    onEventChat(text, kChatColour);
    if (m_hideChat) m_hideChat();
}

void KXMJGameScence::DBButton_ExpressionItem(engine::Node* button, WidgetUserInfo*) {
    const std::string idex = WidgetFun::getWidgetUserInfo(button, "Idex");
    const int index = expressionIndexOf(idex);
    if (index < 0) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "KXMJGameScence: expression button without an index 0..14");
        return;
    }
    onEventExpression(uint16_t(index));
    if (m_hideChat) m_hideChat();
}

void KXMJGameScence::onEventChatResultUpdateGame(const CMD_GR_S_UserChat& chat) {
    const uint32_t sender = chat.dwSendUserID;
    // The session terminated the text inside its field; nothing past the field is read, and bytes that
    // are not UTF-8 show as replacement characters.
    const std::string text = engine::sanitizeUtf8(plaza::readTextField(chat.szChatString));
    for (KXMJPlayer* seat : m_seats) {
        if (seat->getUserItem() && seat->GetUserID() == sender) {
            engine::Log::writef(engine::LogLevel::Info,
                                "KXMJGameScence: chat of %zu bytes from user %u at view %d", text.size(),
                                unsigned(sender), seat->getIdex());
            seat->showChat(text);
            return;
        }
    }
    engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: chat from user %u, who has no seat",
                        unsigned(sender));
}

void KXMJGameScence::onEventExpressionResultUpdateGame(const CMD_GR_S_UserExpression& expression) {
    const uint32_t sender = expression.dwSendUserID;
    const int index = expression.wItemIndex;
    KXMJPlayer* found = nullptr;
    for (KXMJPlayer* seat : m_seats) {
        if (seat->getUserItem() && seat->GetUserID() == sender) {
            found = seat;
            break;
        }
    }
    if (!found) {
        engine::Log::writef(engine::LogLevel::Info,
                            "KXMJGameScence: expression %d from user %u, who has no seat", index,
                            unsigned(sender));
        return;
    }
    if (index < KXMJPlayer::kExpressionCount) {
        found->showExpression(index);
        return;
    }
    // A phrase: its bubble came with its chat record; this names its voice.
    const std::string name = "new_game_talk_" + std::to_string(index - (kPhraseBase - 1));
    const int id = LSound::playEffectByGender(found->GetGender(), name);
    engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: phrase voice %s started (%d)",
                        LSound::genderSoundPath(found->GetGender(), name).c_str(), id);
}
