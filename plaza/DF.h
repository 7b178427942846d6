// DF: the process-wide fixed facts that logon records carry (versions, device type, the game's kind and
// name) and the password digest. Main thread only (the digest result is one static buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DF {
public:
    static constexpr uint32_t kPlazaVersion = 0x06090003;
    static constexpr uint32_t kFrameVersion = 0x06060003;
    static constexpr uint8_t kDeviceType = 0x10;
    static constexpr size_t kGameNameLength = 32;  // characters GetGameName copies at most
    static constexpr size_t kMachineIDSize = 33;
    static constexpr size_t kMobilePhoneSize = 12;

    // The instance, created on first use.
    static DF* shared();

    void init(int kindID, int players, uint32_t version, const char* name);

    static uint32_t GetPlazaVersion() { return kPlazaVersion; }
    static uint32_t GetFrameVersion() { return kFrameVersion; }
    static uint8_t GetDeviceType() { return kDeviceType; }
    static uint32_t GetGameVersion() { return shared()->m_gameVersion; }
    static int GetGameKindID() { return shared()->m_kindID; }
    // The plaza's kind is the game's kind in this client.
    static int GetPlazzKindID() { return shared()->m_kindID; }
    static int GetGamePlayer() { return shared()->m_players; }
    // Copies at most 32 characters of the name, and never more than capacity - 1, then a terminator.
    static void GetGameName(char* buffer, size_t capacity);
    template <size_t N>
    static void GetGameName(char (&buffer)[N]) {
        GetGameName(buffer, N);
    }
    // Fixed process-wide texts (empty in this client: it sends no machine id or phone with its logons).
    static const char* GetMachineID();
    static const char* GetMobilePhone();
    // The MD5 digest of text as 32 lower-case hexadecimal digits, kept in one static result that the next
    // call overwrites. A null text is digested as the empty text.
    static const char* MD5Encrypt(const char* text);

private:
    DF() = default;

    std::string m_gameName;
    uint32_t m_gameVersion = 0;
    int m_kindID = 0;
    int m_players = 0;
};
