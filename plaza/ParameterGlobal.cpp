// Parameter records and their defaults.
#include "plaza/ParameterGlobal.h"

#include <cstring>

#include "plaza/CMD_LogonServer.h"

// Sets option records to their defaults and hands out one record per kind or server id through a
// singleton. A record is created on first request and kept in its map, so later requests for that
// id return the same pointer until purge() destroys them all.
void CParameterGame::InitParameter(const char* name) {
    // Clearing the whole field leaves an empty name for null and supplies the terminator for the
    // copy below, which turns "abc.exe" into "abc".
    std::memset(m_szKindName, 0, sizeof m_szKindName);
    if (name == nullptr) return;
    for (int i = 0; i < kKindNameSize - 1 && name[i] != '\0' && name[i] != '.'; ++i)
        m_szKindName[i] = name[i];
}

void CParameterGame::DefaultParameter() {
    m_wMinWinRate = 0;
    m_bLimitWinRate = false;
    m_wMaxFleeRate = 5000;
    m_bLimitFleeRate = false;
    m_lMaxGameScore = 2147483647;
    m_lMinGameScore = -2147483646;
    m_bLimitGameScore = false;
}

void CParameterServer::DefaultParameter() {
    m_bTakePassword = false;
    std::memset(m_szPassword, 0, sizeof m_szPassword);
}

namespace {
std::unique_ptr<CParameterGlobal>& instance() {
    static std::unique_ptr<CParameterGlobal> parameters;
    return parameters;
}
}  // namespace

CParameterGlobal* CParameterGlobal::shared() {
    if (!instance()) instance() = std::make_unique<CParameterGlobal>();
    return instance().get();
}

// Every record pointer obtained earlier dangles after this; the next shared() builds a new
// singleton with default values.
void CParameterGlobal::purge() {
    instance().reset();
}

CParameterGame* CParameterGlobal::GetParameterGame(const tagGameKind* kind) {
    if (kind == nullptr) return nullptr;
    // The lookup inserts an empty slot for an unknown id, so a null slot marks the first request.
    // Records live on the heap, so their addresses hold while the map grows.
    auto& slot = m_games[uint16_t(kind->wKindID)];
    if (!slot) {
        slot = std::make_unique<CParameterGame>();
        slot->LoadParameter();
    }
    return slot.get();
}

CParameterServer* CParameterGlobal::GetParameterServer(const tagGameServer* server) {
    if (server == nullptr) return nullptr;
    auto& slot = m_servers[uint16_t(server->wServerID)];
    if (!slot) {
        slot = std::make_unique<CParameterServer>();
        slot->LoadParameter();
    }
    return slot.get();
}

CGlobalUnits gGlobalUnits;

void CGlobalUnits::DefaultParameter() {
    // The order matches the m_bSwitch indexes; the sixth entry, index 5, starts as false.
    static constexpr bool kDefaults[8] = {false, true, true, true, false, false, true, true};
    std::memcpy(m_bSwitch, kDefaults, sizeof m_bSwitch);
}
