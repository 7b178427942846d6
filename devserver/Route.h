// The route table of a devserver service: each command pair names its record, the size rule its payload
// must meet and whether it needs a logged-on session; dispatch() finds the route, refuses what breaks it
// (building the "(m,s)" text only then) and hands the handler the record read by net::readRecord.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "devserver/Connection.h"
#include "net/WireRecord.h"

namespace devserver {

template <typename Service>
struct Route {
    uint16_t mainCommand;
    uint16_t subCommand;
    size_t size;  // the record's size, which rule is applied to; 0 for a payload without a record
    net::SizeRule rule;
    bool needsLogon;
    bool (*invoke)(Service& service, Connection& connection, const unsigned char* data, int size);
};

// Refusal texts; their "(m,s)" pair is built here, for refused packets only.
bool refuseSize(Connection& connection, uint16_t mainCommand, uint16_t subCommand, int size,
                size_t recordSize, net::SizeRule rule);
bool refuseBeforeLogon(Connection& connection, uint16_t mainCommand, uint16_t subCommand);
bool refuseUnknown(Connection& connection, uint16_t mainCommand, uint16_t subCommand, int size);

namespace route_detail {

// The shapes a handler may have: no record, the record, or the record with the whole payload behind it
// (for the extension entries after a record's fixed part).
template <typename Handler>
struct Shape;
template <typename S>
struct Shape<bool (S::*)(Connection&)> {
    using Service = S;
    using Record = void;
};
template <typename S, typename R>
struct Shape<bool (S::*)(Connection&, const R&)> {
    using Service = S;
    using Record = R;
};
template <typename S, typename R>
struct Shape<bool (S::*)(Connection&, const R&, const unsigned char*, int)> {
    using Service = S;
    using Record = R;
};

template <typename Record>
constexpr size_t recordSize() {
    if constexpr (std::is_void_v<Record>)
        return 0;
    else
        return sizeof(Record);
}

}  // namespace route_detail

// A route to Handler, a member function of the service. A handler without a record takes an empty payload
// (Exact) or ignores its bytes (ZeroPadded).
template <net::SizeRule Rule, auto Handler>
constexpr auto route(uint16_t mainCommand, uint16_t subCommand, bool needsLogon) {
    using Shape = route_detail::Shape<decltype(Handler)>;
    using Service = typename Shape::Service;
    using Record = typename Shape::Record;
    static_assert(
        !std::is_void_v<Record> || Rule == net::SizeRule::Exact || Rule == net::SizeRule::ZeroPadded,
        "a route without a record takes an empty payload or ignores it");
    return Route<Service>{
        mainCommand,
        subCommand,
        route_detail::recordSize<Record>(),
        Rule,
        needsLogon,
        [](Service& service, Connection& connection, const unsigned char* data, int size) -> bool {
            if constexpr (std::is_void_v<Record>) {
                return (service.*Handler)(connection);
            } else {
                const auto record = net::readRecord<Record>(data, size, Rule);
                if (!record) return connection.refuse("record unreadable after its size check");
                if constexpr (std::is_invocable_v<decltype(Handler), Service&, Connection&, const Record&>)
                    return (service.*Handler)(connection, *record);
                else
                    return (service.*Handler)(connection, *record, data, size);
            }
        }};
}

// Runs the route of the pair; loggedOn tells whether the connection has a session for routes that need one.
template <typename Service, size_t N>
bool dispatch(const Route<Service> (&routes)[N], Service& service, Connection& connection,
              uint16_t mainCommand, uint16_t subCommand, const unsigned char* data, int size, bool loggedOn) {
    for (const Route<Service>& entry : routes) {
        if (entry.mainCommand != mainCommand || entry.subCommand != subCommand) continue;
        if (!net::sizeAllowed(entry.size, size, entry.rule))
            return refuseSize(connection, mainCommand, subCommand, size, entry.size, entry.rule);
        if (entry.needsLogon && !loggedOn) return refuseBeforeLogon(connection, mainCommand, subCommand);
        return entry.invoke(service, connection, data, size);
    }
    return refuseUnknown(connection, mainCommand, subCommand, size);
}

}  // namespace devserver
