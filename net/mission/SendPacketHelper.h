// Extension entries: the variable tail of some login-server records, a run of (uint16 size n, uint16 type,
// n bytes) without gaps or terminators. CSendPacketHelper writes them into a caller-owned area behind a
// record's fixed part; CRecvPacketHelper walks received ones with every read bounded by the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#pragma pack(push, 1)
// Head of one entry as it lies on the wire.
struct tagDataDescribe {
    uint16_t wDataSize;      // bytes of data behind the head
    uint16_t wDataDescribe;  // entry type, chosen by the sender
};
#pragma pack(pop)
static_assert(sizeof(tagDataDescribe) == 4);
static_assert(offsetof(tagDataDescribe, wDataSize) == 0);
static_assert(offsetof(tagDataDescribe, wDataDescribe) == 2);

// A view on a caller-owned byte area; the caller sets the capacity to the space left behind the fixed part
// of its record. The request's payload length is the fixed part plus GetDataSize().
class CSendPacketHelper {
public:
    // The largest text one entry can carry: its size travels in 16 bits, and the head counts too.
    static constexpr size_t kMaxEntryData = 0xFFFF - sizeof(tagDataDescribe);

    CSendPacketHelper(void* buffer, uint16_t capacity)
        : m_pcbBuffer(static_cast<uint8_t*>(buffer)), m_wBufferSize(capacity) {}

    // Appends one entry with the text's bytes (no terminator). An empty or null text adds nothing and
    // succeeds. An entry that does not fit the capacity, or a text longer than kMaxEntryData, adds
    // nothing and fails; the entries already added stay.
    bool AddPacket(const char* text, unsigned short type);
    bool AddPacket(std::string_view text, unsigned short type);
    // Appends the head of an empty entry of type 0, which ends the list for a reader that does not know the
    // payload's length; fails (nothing added) when 4 bytes do not fit.
    bool AddEndMark();

    uint16_t GetDataSize() const { return m_wDataSize; }
    uint16_t GetBufferSize() const { return m_wBufferSize; }
    const void* GetDataBuffer() const { return m_pcbBuffer; }

private:
    uint8_t* m_pcbBuffer;
    uint16_t m_wBufferSize;
    uint16_t m_wDataSize = 0;
};

// One received entry; data points into the payload and lives as long as it.
struct PacketEntry {
    uint16_t type = 0;
    uint16_t size = 0;
    const char* data = nullptr;

    std::string_view text() const { return {data, size}; }
};

// Walks the entries of a payload from a start offset. next() stops (false) when fewer than 4 bytes remain,
// when an entry's data does not fit in what remains, or at an entry of type 0, which ends the list. A
// reader that treats a cut list as malformed asks truncated() once next() has stopped.
class CRecvPacketHelper {
public:
    // A start beyond the payload yields no entries.
    CRecvPacketHelper(const void* payload, size_t size, size_t start);

    bool next(PacketEntry& entry);
    // Offset of the next unread byte.
    size_t position() const { return m_position; }
    // True once next() has stopped at bytes that are no whole entry: a head of 1 to 3 bytes, or an entry
    // whose data runs past the payload. The end of the payload and a type-0 entry are clean ends.
    bool truncated() const { return m_truncated; }

private:
    const char* m_payload;
    size_t m_size;
    size_t m_position;
    bool m_ended = false;
    bool m_truncated = false;
};
