// Option records of the game-server session's table rules: one CParameterGame per game kind, one
// CParameterServer per server, and the global switches, all held by the CParameterGlobal singleton.
// Loading and saving have no storage behind them. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

struct tagGameKind;
struct tagGameServer;

class CParameterGame {
public:
    static constexpr int kKindNameSize = 16;

    CParameterGame() { DefaultParameter(); }

    // Copies at most 15 characters of name, stopping at the first "." or the end; terminated.
    void InitParameter(const char* name);
    void LoadParameter() {}
    void SaveParameter() {}
    void DefaultParameter();

    // Checked by the table rules only while their switches are on; nothing in this client switches them on.
    uint16_t m_wMinWinRate = 0;
    bool m_bLimitWinRate = false;
    uint16_t m_wMaxFleeRate = 5000;
    bool m_bLimitFleeRate = false;
    int32_t m_lMaxGameScore = 2147483647;
    int32_t m_lMinGameScore = -2147483646;
    bool m_bLimitGameScore = false;
    char m_szKindName[kKindNameSize] = {};
};

class CParameterServer {
public:
    static constexpr int kPasswordSize = 33;

    CParameterServer() { DefaultParameter(); }
    void LoadParameter() {}
    void SaveParameter() {}
    void DefaultParameter();

    bool m_bTakePassword = false;
    char m_szPassword[kPasswordSize] = {};
};

// The global switches with their defaults; two are read (companion limit, user enter notice).
struct tagGlobalSwitches {
    bool bSwitch1 = false;
    bool bSwitch2 = true;
    bool bSwitch3 = false;
    bool bSwitch4 = false;
    bool bSwitch5 = false;
    uint8_t cbValue6 = 3;
    bool bSwitch7 = true;
    uint16_t wValue8 = 0;
    uint16_t wValue9 = 0;
    bool bSwitch10 = false;
    bool bSwitch11 = false;
    // When true, a table holding a user whose companion mark is 2 cannot be joined.
    bool bLimitCompanion = false;
    // When true, the game-server session reports entering users to its string sink.
    bool bNotifyUserInOut = false;
    bool bSwitch14 = true;
    bool bSwitch15 = true;
    bool bSwitch16 = true;
    bool bSwitch17 = true;
    bool bSwitch18 = false;
    bool bSwitch19 = true;
    bool bSwitch20 = true;
};

class CParameterGlobal {
public:
    // The singleton, created on first use; purge() destroys it (with every record it handed out).
    static CParameterGlobal* shared();
    static void purge();

    // The record of the kind (server) id, created with defaults on first request; null for a null record.
    CParameterGame* GetParameterGame(const tagGameKind* kind);
    CParameterServer* GetParameterServer(const tagGameServer* server);

    void LoadParameter() {}
    void SaveParameter() {}
    void DefaultParameter() { m_switches = tagGlobalSwitches{}; }

    tagGlobalSwitches& switches() { return m_switches; }
    bool isLimitCompanion() const { return m_switches.bLimitCompanion; }
    bool isNotifyUserInOut() const { return m_switches.bNotifyUserInOut; }

private:
    std::map<uint16_t, std::unique_ptr<CParameterGame>> m_games;
    std::map<uint16_t, std::unique_ptr<CParameterServer>> m_servers;
    tagGlobalSwitches m_switches;
};

// Eight client switches with their defaults; there is no storage to load them from or save them to.
class CGlobalUnits {
public:
    CGlobalUnits() { DefaultParameter(); }
    bool InitGlobalUnits() { return true; }
    void UnInitGlobalUnits() {}
    void DefaultParameter();

    bool m_bSwitch[8] = {};
};

// The process's client switches; the sixth is the allow-lookon option of the game option record.
extern CGlobalUnits gGlobalUnits;
