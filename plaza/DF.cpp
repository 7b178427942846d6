// The fixed facts of logon records and the password digest.
#include "plaza/DF.h"

#include <cstring>

#include "ui/Md5.h"

// Holds one set of game facts that init fills and the static getters read back. The text getters
// other than GetGameName return pointers into static buffers, so a caller never frees them. Until
// init has run, kind, players and version read as 0 and the name as empty.
DF* DF::shared() {
    static DF instance;
    return &instance;
}

void DF::init(int kindID, int players, uint32_t version, const char* name) {
    m_kindID = kindID;
    m_players = players;
    m_gameVersion = version;
    m_gameName = name ? name : "";
}

void DF::GetGameName(char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    const std::string& name = shared()->m_gameName;
    size_t length = name.size();
    if (length > kGameNameLength) length = kGameNameLength;
    // With capacity 8, a 10-character name is cut to 7, which leaves the last byte for the
    // terminator.
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

const char* DF::GetMachineID() {
    static char machineID[kMachineIDSize] = {};
    return machineID;
}

const char* DF::GetMobilePhone() {
    static char mobilePhone[kMobilePhoneSize] = {};
    return mobilePhone;
}

const char* DF::MD5Encrypt(const char* text) {
    static char result[33] = {};
    const std::string digest = md5(text ? text : "");
    std::memcpy(result, digest.data(), digest.size() < 32 ? digest.size() : 32);
    result[32] = '\0';
    return result;
}
