// The table trace: the table's state after each message and each command sent, one line each.
#include "game/mj/TableTrace.h"

#include <cstdio>

#include "engine/Log.h"
#include "game/mj/KXMJGameScence.h"
#include "game/mj/TraceLine.h"

namespace {

// Writes a text log of a running game, one line for each message or command it is told about. A
// message line ends with a snapshot that stateLine reads from the table at that moment; a command
// line holds just the command's own bytes. Both go through write, which drops them while no file
// is open, so tracing costs no errors when it is off.
std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

}  // namespace

TableTrace::~TableTrace() {
    close();
}

bool TableTrace::open(const std::string& path) {
    // Lets go of a file opened earlier, so opening twice leaks no handle.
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
    // Flushed line by line, so the file is complete up to the last line even if the program then
    // dies.
    std::fflush(m_file);
}

std::string TableTrace::stateLine() const {
    KXMJ::TraceState state;
    state.state = m_table.getGameState();
    state.currentChair = m_table.getCurrentChair();
    state.wall = m_table.getWallText();
    state.bao = m_table.getBaoCard();
    for (int chair = 0; chair < 4; ++chair) {
        const KXMJPlayer* seat = m_table.getPlayerByChairID(chair);
        // An empty seat keeps present false, which formatTraceState shows as the chair's name
        // alone.
        if (!seat) continue;
        KXMJ::TraceSeat& traced = state.seats[size_t(chair)];
        traced.present = true;
        traced.ting = seat->isTingPai();
        traced.handCount = seat->getHandCardCount();
        traced.melds.assign(seat->melds(), seat->melds() + seat->meldCount());
        for (const auto& entry : seat->outCards()) traced.discards.push_back(entry.second);
        for (int card : seat->huaCards()) traced.flowers.push_back(uint8_t(card));
    }
    const KXMJPlayer* local = m_table.getLocalPlayer();
    state.hand.assign(local->handCards(), local->handCards() + local->getHandCardCount());
    return KXMJ::formatTraceState(state);
}

void TableTrace::onGameMessage(int sub, const void*, int) {
    write("msg " + std::to_string(sub) + " | " + stateLine());
}

void TableTrace::onGameCommand(uint16_t main, uint16_t sub, const void* data, uint16_t size, bool sent) {
    std::string bytes;
    const auto* at = static_cast<const uint8_t*>(data);
    // Null data or size 0 leaves bytes empty and prints "-". Bytes 0x0A, 0xFF sent as 1:2 give
    // "cmd 1:2 0aff".
    for (uint16_t i = 0; at && i < size; ++i) bytes += hex(at[i]);
    write("cmd " + std::to_string(main) + ":" + std::to_string(sub) + " " + (bytes.empty() ? "-" : bytes) +
          (sent ? "" : " unsent"));
}
