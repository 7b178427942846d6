// The record lines the replay tests play: a room and a hand of four thirteen-card deals with a few steps of
// every kind that changes a seat.
#pragma once

#include "RecordTestSupport.h"
#include "record/RecordDecoder.h"
#include "record/RecordLines.h"

namespace replaytest {

using recordtest::startCards;
using recordtest::step;
using namespace record;

inline tagPrivateRoomRecordLine room(int gameType = 0, int ruleMask = 0) {
    tagPrivateRoomRecordLine line;
    line.roomNumber = 123456;
    line.gameType = gameType;
    line.ruleMask = ruleMask;
    line.totalScores = {1, 2, 3, -6};
    line.userIds = {1001, 1002, 1003, 1004};
    line.names = {"A", "B", "C", "D"};
    return line;
}

// Four thirteen-card deals; chair 0 banks. Chair 1 holds two 0x29 (a peng), chair 2 three 0x31 (a gang).
inline tagPrivateRoundVideoLine deal() {
    tagPrivateRoundVideoLine hand;
    hand.bankerChair = 0;
    hand.reserved = 1;
    hand.users = {
        {5, startCards({{0x01, 2},
                        {0x02, 1},
                        {0x03, 1},
                        {0x04, 1},
                        {0x05, 1},
                        {0x06, 1},
                        {0x07, 1},
                        {0x08, 1},
                        {0x09, 1},
                        {0x11, 1},
                        {0x12, 1},
                        {0x13, 1}})},
        {-1, startCards({{0x21, 1},
                         {0x22, 1},
                         {0x23, 1},
                         {0x24, 1},
                         {0x25, 1},
                         {0x26, 1},
                         {0x27, 1},
                         {0x28, 1},
                         {0x29, 2},
                         {0x14, 1},
                         {0x15, 1},
                         {0x16, 1}})},
        {-1, startCards({{0x31, 3}, {0x33, 3}, {0x35, 2}, {0x37, 2}, {0x39, 2}, {0x17, 1}})},
        {-3, startCards({{0x02, 1},
                         {0x03, 1},
                         {0x04, 1},
                         {0x05, 1},
                         {0x06, 1},
                         {0x07, 1},
                         {0x18, 2},
                         {0x19, 2},
                         {0x22, 1},
                         {0x23, 1},
                         {0x24, 1}})},
    };
    return hand;
}

// The deal, then: 0 draws and discards 0x29, 1 pengs it and discards 0x14, 2 draws 0x31 and gangs it in
// hand, draws 0x18 and discards 0x17, on which 3 wins.
inline tagPrivateRoundVideoLine playedHand() {
    tagPrivateRoundVideoLine hand = deal();
    hand.operations = {
        step(0, kStepDraw, 0x29),    step(0, kStepDiscard, 0x29), step(1, kStepPeng, 0x29, 0),
        step(1, kStepDiscard, 0x14), step(2, kStepDraw, 0x31),    step(2, kStepConcealedGang, 0x31),
        step(2, kStepDraw, 0x18),    step(2, kStepDiscard, 0x17), step(3, kStepDiscardWin, 0x17, 2)};
    return hand;
}

}  // namespace replaytest
