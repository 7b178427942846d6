// What the person at a chair may know of a table, as the state of a table-trace line: his own hand, the
// others' hand counts, everybody's melds (the others' concealed gangs without their card), discard rows,
// laid-out flowers, ready hands, the bao and the wall. It is the table as the server holds it when a message
// leaves, so a client's trace that follows the messages must show the same after each of them.
#pragma once

#include <cstdint>

#include "devserver/mahjong/MahjongTable.h"
#include "game/mj/TraceLine.h"

namespace mahjong {

// table null: a table that has dealt no hand yet.
KXMJ::TraceState personView(const MahjongTable* table, uint16_t chair);

}  // namespace mahjong
