// Writing and replaying hand logs. Numbers are decimal, card bytes and payloads hexadecimal.
#include "devserver/mahjong/HandLog.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "devserver/mahjong/DealFile.h"

namespace mahjong {
namespace {

// Writes a hand as lines of text and plays such text back through a MahjongTable. begin starts the
// text with the version, the rules, the start time and the wall; input, advanced and bot then add
// one line per call, each with its time. replayHandLog reads the lines in order, starts the hand
// at the first of those inputs and makes the matching table calls with the logged times, with the
// caller's sink attached. Lines that begin with another word are skipped, so event can also add
// notes.
void appendHex(std::string& out, const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        if (i > 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
}

// Takes the rest of the line and adds to out without clearing it. No words at all is a success,
// which is how a command without payload reads.
bool readHexBytes(std::istringstream& in, std::vector<uint8_t>& out) {
    std::string word;
    while (in >> word) {
        if (word.size() != 2) return false;
        unsigned value = 0;
        if (std::sscanf(word.c_str(), "%2x", &value) != 1) return false;
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

}  // namespace

void HandLog::begin(const HandLogContext& context, const HandSetup& setup, const uint8_t dice[2],
                    const std::vector<uint8_t>& wall, int64_t now) {
    m_text.clear();
    event("hand-log %d", VERSION);
    // Replay skips this line; the clock it uses is the one in the start line.
    event("room %u hand %u time %lld players %u %u %u %u", context.room, context.hand,
          static_cast<long long>(context.unixTime), context.players[0], context.players[1],
          context.players[2], context.players[3]);
    // Must come before the wall line, since replay checks the wall against the game type read
    // here.
    event("type %u rules %u banker %u seed %u dice %u %u bots %d %d %d %d", setup.gameType, setup.ruleMask,
          setup.banker, setup.seed, dice[0], dice[1], setup.bots[0], setup.bots[1], setup.bots[2],
          setup.bots[3]);
    event("start %lld", static_cast<long long>(now));
    m_text += "wall ";
    appendHex(m_text, wall.data(), wall.size());
    m_text += '\n';
}

void HandLog::input(int64_t now, uint16_t chair, uint16_t sub, const void* data, size_t size) {
    // Built straight in m_text and not through event, whose buffer would cut a long payload at 511
    // characters.
    m_text += "> " + std::to_string(now) + ' ' + std::to_string(chair) + ' ' + std::to_string(sub);
    if (size > 0) {
        m_text += ' ';
        appendHex(m_text, static_cast<const uint8_t*>(data), size);
    }
    m_text += '\n';
}

void HandLog::advanced(int64_t now) {
    m_text += "@ " + std::to_string(now) + '\n';
}

void HandLog::bot(int64_t now, uint16_t chair, bool on) {
    event("bot %lld %u %d", static_cast<long long>(now), chair, on ? 1 : 0);
}

void HandLog::event(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    // vsnprintf returns the length the full text needs, which may exceed the buffer: a line of 600
    // characters is stored as its first 511.
    m_text.append(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
    m_text += '\n';
}

bool replayHandLog(const std::string& text, const TableSettings& settings, ITableSink& sink,
                   std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int version = 0;
    HandSetup setup;
    bool haveRules = false, haveWall = false, started = false;
    MahjongTable table(settings);
    table.setSink(&sink);
    int number = 0;
    long long startTime = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream in(line);
        std::string word;
        in >> word;
        const auto fail = [&](const char* reason) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        };
        if (number == 1) {
            if (word != "hand-log" || !(in >> version) || version != HandLog::VERSION)
                return fail("not a hand log of this version");
            continue;
        }
        if (word == "type") {
            unsigned type = 0, rules = 0, banker = 0, seed = 0, d1 = 0, d2 = 0;
            int bots[4] = {};
            std::string k1, k2, k3, k4, k5;
            // k1 to k5 take the label words between the numbers, so the fields are read by
            // position, in the order begin writes them.
            if (!(in >> type >> k1 >> rules >> k2 >> banker >> k3 >> seed >> k4 >> d1 >> d2 >> k5 >>
                  bots[0] >> bots[1] >> bots[2] >> bots[3]) ||
                type > 1 || banker >= CHAIRS)
                return fail("unreadable rules");
            setup.gameType = static_cast<uint8_t>(type);
            setup.ruleMask = rules;
            setup.banker = static_cast<uint16_t>(banker);
            setup.seed = seed;
            if (d1 < 1 || d1 > 6 || d2 < 1 || d2 > 6) return fail("unreadable dice");
            setup.dice = {static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)};
            for (int c = 0; c < 4; ++c) setup.bots[size_t(c)] = bots[c] != 0;
            haveRules = true;
        } else if (word == "start") {
            if (!(in >> startTime)) return fail("unreadable start");
        } else if (word == "wall") {
            // The bytes are added to what setup.wall already holds, so a second wall line after a
            // good one makes the set too large and fails the check.
            if (!readHexBytes(in, setup.wall) || !haveRules || !isWholeWall(setup.wall, setup.gameType))
                return fail("unreadable wall (a whole set after the rules)");
            haveWall = true;
        } else if (word == ">" || word == "@" || word == "bot") {
            // The hand starts only at the first input, when the rules and the wall must have been
            // read. Without a start line before it, the start time is 0.
            if (!started) {
                if (!haveRules || !haveWall) return fail("an input before the rules and the wall");
                table.startHand(setup, startTime);
                started = true;
            }
            long long now = 0;
            if (!(in >> now)) return fail("unreadable time");
            // This line carries a time only, so no chair is read.
            if (word == "@") {
                table.advance(now);
                continue;
            }
            unsigned chair = 0;
            if (!(in >> chair) || chair >= CHAIRS) return fail("unreadable chair");
            if (word == "bot") {
                int on = 0;
                if (!(in >> on)) return fail("unreadable bot line");
                table.setBot(static_cast<uint16_t>(chair), on != 0, now);
                continue;
            }
            unsigned sub = 0;
            std::vector<uint8_t> payload;
            // sub is checked before it is narrowed to 16 bits, where 65536 would turn into 0.
            if (!(in >> sub) || sub > 0xFFFF || !readHexBytes(in, payload)) return fail("unreadable command");
            table.onCommand(static_cast<uint16_t>(chair), static_cast<uint16_t>(sub), payload.data(),
                            payload.size(), now);
        }
    }
    // With no line at all the version is not read and stays 0.
    if (version == 0) return error = "empty hand log", false;
    // A log without inputs has not reached the start inside the loop, so its hand is started here.
    if (!started && haveRules && haveWall) table.startHand(setup, startTime);
    if (!haveRules || !haveWall) return error = "a hand log without its rules or wall", false;
    return true;
}

}  // namespace mahjong
