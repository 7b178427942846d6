// The replay trace: one line per applied step of the replay player with what its seat views then hold, in
// chair order, so that a test can hold it against the hand that was played. Each line also says whether the
// nodes on screen agree with what the seat views hold. Test support; the program opens it with
// --replay-trace FILE.
//
//   step I t SECONDS wall W | c0 hand X,... melds K:C:P,... out X,... hua X,... | c1 ... | c3 ... | ok
//   WHAT at I t SECONDS        (a button: stop, continue, quick, normal, revert)
//
// Cards are two hex digits; the hand sorted; "-" an empty list. The last field is "ok" or "mismatch" with
// what differs: hand or meld nodes under "CardNode1", discards under "CardNode2", flowers under "HuaNode".
#pragma once

#include <cstdio>
#include <string>

#include "record/KXGameReplayScence.h"

class ReplayTrace : public IReplayTraceSink {
public:
    explicit ReplayTrace(const KXGameReplayScence& replay) : m_replay(replay) {}
    ~ReplayTrace() override;

    // Opens (truncates) the file; false when it cannot be written (logged).
    bool open(const std::string& path);
    void close();

    void onReplayStep(double seconds, int step) override;
    void onReplayControl(const char* what, double seconds, int step) override;

    // The seat part of a line and its node check, as the replay shows it now.
    std::string stateLine() const;

private:
    void write(const std::string& line);

    const KXGameReplayScence& m_replay;
    std::FILE* m_file = nullptr;
};
