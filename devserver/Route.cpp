// Refusal texts of the route tables.
#include "devserver/Route.h"

namespace devserver {
namespace {

// Builds the refusal messages for packets that dispatch() turns away and passes each to the
// connection's refuse(), whose result becomes the handler result. A 10-byte payload for pair (1,2)
// under an AtLeast rule of 12 reads "record (1,2) of 10 bytes, expected at least 12".
std::string pairText(uint16_t mainCommand, uint16_t subCommand) {
    return "(" + std::to_string(mainCommand) + "," + std::to_string(subCommand) + ")";
}

// The words end in a space because the record size follows directly; Exact adds nothing, leaving
// the bare number.
const char* ruleText(net::SizeRule rule) {
    switch (rule) {
        case net::SizeRule::Exact:
            return "";
        case net::SizeRule::AtLeast:
            return "at least ";
        case net::SizeRule::AtMost:
            return "at most ";
        case net::SizeRule::ZeroPadded:
            return "any size, not ";
    }
    // Reached only by a value outside the listed rules; without it the function would end without
    // a result.
    return "";
}

}  // namespace

bool refuseSize(Connection& connection, uint16_t mainCommand, uint16_t subCommand, int size,
                size_t recordSize, net::SizeRule rule) {
    return connection.refuse("record " + pairText(mainCommand, subCommand) + " of " + std::to_string(size) +
                             " bytes, expected " + ruleText(rule) + std::to_string(recordSize));
}

bool refuseBeforeLogon(Connection& connection, uint16_t mainCommand, uint16_t subCommand) {
    return connection.refuse("command " + pairText(mainCommand, subCommand) + " before a logon");
}

bool refuseUnknown(Connection& connection, uint16_t mainCommand, uint16_t subCommand, int size) {
    return connection.refuse("unknown command " + pairText(mainCommand, subCommand) + " of " +
                             std::to_string(size) + " bytes");
}

}  // namespace devserver
