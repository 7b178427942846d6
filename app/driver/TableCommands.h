// The driver's commands for the mahjong table:
//   tap PATH[#i]            a touch of the first finger on the centre of the i-th visible match (0 first)
//   drag PATH[#i] DX DY     the same touch moved by (DX, DY) over two frames before it ends
//   hold PATH[#i] D         the same touch held for D of frame clock (time-scaled), then released on it
//   hold PATH[#i] D off     held for D, then slid off the widget (beyond its side towards the screen's
//                           middle) and released there on the next frame
//   autoplay take|pass|off  the table plays the local seat: the first offered action (take) or a pass, then
//                           the newest card discarded (two taps and an upward drag by turns)
//   drop-connection         the game-server connection breaks as a lost network would
//   tap-card HEX [within D] a touch of the first finger on the local hand's newest selectable card of that
//                           byte, once there is one (a wait: 10 s unless within says otherwise)
// The table's part is reached through IGameHooks, which the program installs (null: those two commands
// fail with a reason).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver/Script.h"
#include "engine/Geometry.h"

namespace driver {

class IGameHooks {
public:
    virtual ~IGameHooks() = default;
    // mode is "take", "pass" or "off"; false when there is no table.
    virtual bool setAutoplay(const std::string& mode) = 0;
    // false when there is no connection to drop.
    virtual bool dropConnection() = 0;
    // Where to touch the local hand's newest selectable card of that byte; false while there is none.
    virtual bool handCardPoint(uint8_t card, engine::Vec2& point) = 0;
};

void setGameHooks(IGameHooks* hooks);
IGameHooks* gameHooks();

bool isTableCommand(std::string_view verb);
// The arguments after the verb (none quoted); false with a reason.
bool parseTableCommand(std::string_view verb, const std::vector<std::string>& arguments, Command& command,
                       std::string& reason);

}  // namespace driver
