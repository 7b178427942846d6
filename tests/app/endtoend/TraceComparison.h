// Compares the client's table trace with the devserver's trace of the same person, line by line. Only the
// "msg" lines count (the client's commands have no server line). Both traces are cut into connections at
// each game scene (msg 1000 free, msg 1101 play snapshot); the client files of one person (a restarted
// client writes a new one) are read in order as one trace. Within a connection the client's lines must
// equal the server's from the first: a connection that dropped may miss the server's last lines, the last
// one may not. What is compared on a line:
// - the sub command, state (the client's 4, choosing a gang, is its 3), wall, bao, and per chair the
//   ready-hand mark, hand count, melds and discards;
// - the flowers, except on a start (100) and a claim result (105): the client clears them there until the
//   flower table that follows;
// - cur only after a start, a draw or a claim result (100, 102, 105): elsewhere the client's cur is its
//   own (its claim offers, its discard);
// - the local hand as a set of cards (the client keeps its display order);
// - on a free scene only the state (a restarted client shows an empty table, the server a finished hand).
// The ready-hand results that a return sends ahead of its snapshot (105 lines right before a 1101) meet a
// table that the snapshot then replaces; they are skipped on both sides.
#pragma once

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace endtoend {

struct TraceEntry {
    std::string text;
    int sub = -1;
    std::string state, cur, wall, bao;
    std::array<std::string, 4> seats;  // "ting T n N melds M out O" of each chair
    std::array<std::string, 4> flowers;
    std::vector<std::string> hand;
};

inline std::vector<std::string> splitOn(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// One "msg" line; sub stays -1 when the line is not of the trace's form.
inline TraceEntry parseTraceEntry(const std::string& line) {
    TraceEntry entry;
    entry.text = line;
    const std::vector<std::string> parts = splitOn(line, " | ");
    if (parts.size() != 7 || parts[0].rfind("msg ", 0) != 0 || parts[6].rfind("hand ", 0) != 0) return entry;
    std::istringstream head(parts[1]);
    std::string state, cur, wall, bao;
    head >> state >> entry.state >> cur >> entry.cur >> wall >> entry.wall >> bao >> entry.bao;
    if (state != "state" || cur != "cur" || wall != "wall" || bao != "bao") return entry;
    for (size_t chair = 0; chair < 4; ++chair) {
        const std::string& seat = parts[2 + chair];
        const size_t flowers = seat.find(" hua ");
        if (seat.rfind("c" + std::to_string(chair), 0) != 0) return entry;
        entry.seats[chair] = seat.substr(0, flowers);
        entry.flowers[chair] = flowers == std::string::npos ? "" : seat.substr(flowers + 5);
    }
    entry.hand = splitOn(parts[6].substr(5), ",");
    if (entry.hand == std::vector<std::string>{"-"}) entry.hand.clear();
    std::sort(entry.hand.begin(), entry.hand.end());
    entry.sub = std::stoi(parts[0].substr(4));
    return entry;
}

// The fields in which a client line differs from the server's, empty when it is the same view.
inline std::string traceDifference(const TraceEntry& client, const TraceEntry& server) {
    if (client.sub < 0 || server.sub < 0) return "unreadable line";
    if (client.sub != server.sub) return "message";
    const std::string clientState = client.state == "4" ? "3" : client.state;
    if (clientState != server.state) return "state";
    if (client.sub == 1000) return "";
    if ((client.sub == 100 || client.sub == 102 || client.sub == 105) && client.cur != server.cur)
        return "cur";
    if (client.wall != server.wall) return "wall";
    if (client.bao != server.bao) return "bao";
    for (size_t chair = 0; chair < 4; ++chair) {
        if (client.seats[chair] != server.seats[chair]) return "chair " + std::to_string(chair);
        if (client.sub != 100 && client.sub != 105 && client.flowers[chair] != server.flowers[chair])
            return "flowers of chair " + std::to_string(chair);
    }
    if (client.hand != server.hand) return "hand";
    return "";
}

// The "msg" lines of trace texts in order, cut into connections.
inline std::vector<std::vector<TraceEntry>> traceConnections(const std::vector<std::string>& texts) {
    std::vector<std::vector<TraceEntry>> connections(1);
    for (const std::string& text : texts) {
        for (const std::string& line : splitOn(text, "\n")) {
            if (line.rfind("msg ", 0) != 0) continue;
            TraceEntry entry = parseTraceEntry(line);
            if (entry.sub == 1000 || entry.sub == 1101) {
                std::vector<TraceEntry>& previous = connections.back();
                while (entry.sub == 1101 && !previous.empty() && previous.back().sub == 105)
                    previous.pop_back();
                connections.emplace_back();
            }
            connections.back().push_back(std::move(entry));
        }
    }
    if (connections.front().empty()) connections.erase(connections.begin());
    return connections;
}

// Empty when the client's traces follow the server's; else the first mismatches with both lines.
inline std::string compareTraces(const std::vector<std::string>& clientTexts, const std::string& serverText) {
    const auto client = traceConnections(clientTexts);
    const auto server = traceConnections({serverText});
    std::string report;
    int mismatches = 0;
    if (client.size() != server.size())
        report += "client connections " + std::to_string(client.size()) + ", server " +
                  std::to_string(server.size()) + "\n";
    for (size_t c = 0; c < std::min(client.size(), server.size()) && mismatches < 5; ++c) {
        const bool last = c + 1 == client.size();
        if (client[c].size() > server[c].size() || (last && client[c].size() != server[c].size()))
            report += "connection " + std::to_string(c) + ": client lines " +
                      std::to_string(client[c].size()) + ", server " + std::to_string(server[c].size()) +
                      "\n";
        for (size_t i = 0; i < std::min(client[c].size(), server[c].size()) && mismatches < 5; ++i) {
            const std::string difference = traceDifference(client[c][i], server[c][i]);
            if (difference.empty()) continue;
            ++mismatches;
            report += "connection " + std::to_string(c) + " line " + std::to_string(i) + ": " + difference +
                      "\n  client: " + client[c][i].text + "\n  server: " + server[c][i].text + "\n";
        }
    }
    return report;
}

}  // namespace endtoend
