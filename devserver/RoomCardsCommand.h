// mahjong-devserver --db PATH --add-room-cards ACCOUNT N: the operator's grant of room cards, written to the
// database; a running server sees the balance at the account's next charge or logon.
#pragma once

#include <cstdio>

#include "devserver/CommandLine.h"

namespace devserver {

// Returns the process status: 0 with the new balance printed to out, 1 when the database cannot be opened,
// the account does not exist or the write fails (the reason to err).
int runAddRoomCards(const CommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace devserver
