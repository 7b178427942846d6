// The table trace: one line per game message the table handled and per command it sent, with what the
// table then shows, in a form that a trace of the server's view of the same person can be compared with
// line by line. Test support; the program opens it with --table-trace FILE.
//
//   msg SUB | state S cur C wall W bao B | c0 ting T n N melds K:C:P,... out X,... hua X,...
//           | c1 ... | c2 ... | c3 ... | hand X,...        (one line)
//   cmd MAIN:SUB HEX
//
// Cards are two hex digits; chairs in chair order 0..3; "cur" is -1 when nobody's turn is known.
#pragma once

#include <cstdio>
#include <string>

#include "game/mj/GameBase.h"

class KXMJGameScence;

class TableTrace : public IGameTraceSink {
public:
    explicit TableTrace(const KXMJGameScence& table) : m_table(table) {}
    ~TableTrace() override;

    // Opens (truncates) the file; false when it cannot be written (logged).
    bool open(const std::string& path);
    void close();

    void onGameMessage(int sub, const void* data, int size) override;
    void onGameCommand(uint16_t main, uint16_t sub, const void* data, uint16_t size, bool sent) override;

    // The state part of a line as the table shows it now.
    std::string stateLine() const;

private:
    void write(const std::string& line);

    const KXMJGameScence& m_table;
    std::FILE* m_file = nullptr;
};
