// A person's view of a table for the server's table trace.
#include "devserver/mahjong/PersonView.h"

namespace mahjong {

KXMJ::TraceState personView(const MahjongTable* table, uint16_t chair) {
    KXMJ::TraceState view;
    for (KXMJ::TraceSeat& seat : view.seats) seat.present = true;
    // The seats are marked present before this return, so a null table or one that has dealt
    // nothing still shows them. A hand that has ended still counts as dealt and is shown.
    if (table == nullptr || !table->dealt()) return view;
    view.state = table->clientState();
    const uint16_t turn = table->turnChair();
    view.currentChair = turn == KXMJ::CHAIR_NONE ? -1 : turn;
    view.wall = std::to_string(table->wallCount());
    view.bao = table->baoCard();
    for (uint16_t c = 0; c < CHAIRS; ++c) {
        KXMJ::TraceSeat& seat = view.seats[c];
        // The ready-hand marks last as long as the hand.
        seat.ting = table->inHand() && table->locked(c);
        seat.handCount = table->handCount(c);
        for (uint8_t k = 0; k < table->weaveCount(c); ++k) {
            const KXMJ::tagWeaveItem& weave = table->weaves(c)[k];
            // A publicCard of 0 marks a concealed gang: its owner sees the centre card, while
            // anyone else gets 0 there but still learns that the meld exists.
            const uint8_t centre = (weave.publicCard == 0 && c != chair) ? 0 : weave.centreCard;
            seat.melds.push_back(
                CMD_WeaveItem{weave.weaveKind, centre, weave.publicCard, weave.provideChair});
        }
        seat.discards = table->discards(c);
        seat.flowers = table->flowers(c);
    }
    // The bound keeps a chair outside the table from indexing past the seats; such a viewer gets
    // no hand.
    if (chair < CHAIRS) view.hand = table->handCards(chair);
    return view;
}

}  // namespace mahjong
