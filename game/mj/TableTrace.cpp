// The table trace: the table's state after each message and each command sent, one line each.
#include "game/mj/TableTrace.h"

#include <cstdio>

#include "engine/Log.h"
#include "game/mj/KXMJGameScence.h"

namespace {

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

template <class Range, class Get>
std::string list(const Range& range, Get get) {
    std::string text;
    for (const auto& item : range) {
        if (!text.empty()) text += ",";
        text += get(item);
    }
    return text.empty() ? "-" : text;
}

}  // namespace

TableTrace::~TableTrace() {
    close();
}

bool TableTrace::open(const std::string& path) {
    close();
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file) engine::Log::writef(engine::LogLevel::Error, "TableTrace: cannot write %s", path.c_str());
    return m_file != nullptr;
}

void TableTrace::close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

void TableTrace::write(const std::string& line) {
    if (!m_file) return;
    std::fputs(line.c_str(), m_file);
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

std::string TableTrace::stateLine() const {
    std::string line = "state " + std::to_string(m_table.getGameState()) + " cur " +
                       std::to_string(m_table.getCurrentChair()) + " wall " +
                       (m_table.getWallText().empty() ? std::string("-") : m_table.getWallText()) + " bao " +
                       hex(m_table.getBaoCard());
    for (int chair = 0; chair < 4; ++chair) {
        const KXMJPlayer* seat = m_table.getPlayerByChairID(chair);
        line += " | c" + std::to_string(chair);
        if (!seat) continue;
        std::vector<CMD_WeaveItem> melds(seat->melds(), seat->melds() + seat->meldCount());
        line += " ting " + std::to_string(seat->isTingPai() ? 1 : 0) + " n " +
                std::to_string(seat->getHandCardCount());
        line += " melds " + list(melds, [](const CMD_WeaveItem& meld) {
                    return hex(meld.weaveKind) + ":" + hex(meld.centreCard) + ":" +
                           std::to_string(meld.publicCard);
                });
        line += " out " + list(seat->outCards(), [](const auto& entry) { return hex(entry.second); });
        line += " hua " + list(seat->huaCards(), [](int card) { return hex(unsigned(card)); });
    }
    const KXMJPlayer* local = m_table.getLocalPlayer();
    std::vector<uint8_t> hand(local->handCards(), local->handCards() + local->getHandCardCount());
    line += " | hand " + list(hand, [](uint8_t card) { return hex(card); });
    return line;
}

void TableTrace::onGameMessage(int sub, const void*, int) {
    write("msg " + std::to_string(sub) + " | " + stateLine());
}

void TableTrace::onGameCommand(uint16_t main, uint16_t sub, const void* data, uint16_t size, bool sent) {
    std::string bytes;
    const auto* at = static_cast<const uint8_t*>(data);
    for (uint16_t i = 0; at && i < size; ++i) bytes += hex(at[i]);
    write("cmd " + std::to_string(main) + ":" + std::to_string(sub) + " " + (bytes.empty() ? "-" : bytes) +
          (sent ? "" : " unsent"));
}
