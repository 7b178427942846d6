// Writing and walking extension entries; all length arithmetic in size_t so that nothing wraps.
#include "net/mission/SendPacketHelper.h"

#include <cstring>

#include "engine/ByteOrder.h"

bool CSendPacketHelper::AddPacket(const char* text, unsigned short type) {
    // Tested before the conversion, because a string_view must not be built from a null pointer.
    if (text == nullptr) return true;
    return AddPacket(std::string_view(text), type);
}

bool CSendPacketHelper::AddPacket(std::string_view text, unsigned short type) {
    if (text.empty()) return true;
    if (text.size() > kMaxEntryData) return false;
    const size_t entrySize = sizeof(tagDataDescribe) + text.size();
    // The head counts against the capacity: with 10 of 20 bytes used, a 6-byte text fits exactly
    // (10 + 4 + 6) and a 7-byte text is refused.
    if (size_t(m_wDataSize) + entrySize > m_wBufferSize) return false;

    uint8_t* head = m_pcbBuffer + m_wDataSize;
    engine::storeLE<uint16_t>(head + offsetof(tagDataDescribe, wDataSize),
                              static_cast<uint16_t>(text.size()));
    engine::storeLE<uint16_t>(head + offsetof(tagDataDescribe, wDataDescribe), type);
    std::memcpy(head + sizeof(tagDataDescribe), text.data(), text.size());
    // The cast loses nothing, as the check above keeps the sum within the 16-bit capacity.
    m_wDataSize = static_cast<uint16_t>(m_wDataSize + entrySize);
    return true;
}

// The mark counts in GetDataSize(). Entries added after it are still written, but
// CRecvPacketHelper stops at the mark and does not reach them.
bool CSendPacketHelper::AddEndMark() {
    if (size_t(m_wDataSize) + sizeof(tagDataDescribe) > m_wBufferSize) return false;
    uint8_t* head = m_pcbBuffer + m_wDataSize;
    engine::storeLE<uint16_t>(head + offsetof(tagDataDescribe, wDataSize), 0);
    engine::storeLE<uint16_t>(head + offsetof(tagDataDescribe, wDataDescribe), 0);
    m_wDataSize = static_cast<uint16_t>(m_wDataSize + sizeof(tagDataDescribe));
    return true;
}

CRecvPacketHelper::CRecvPacketHelper(const void* payload, size_t size, size_t start)
    : m_payload(static_cast<const char*>(payload)), m_size(payload ? size : 0), m_position(start) {
    // Keeps m_position <= m_size, on which the unsigned subtractions in next() rely; a larger
    // start would make them wrap to a huge remainder.
    if (m_position > m_size) m_position = m_size;
}

bool CRecvPacketHelper::next(PacketEntry& entry) {
    if (m_ended) return false;
    if (m_size - m_position < sizeof(tagDataDescribe)) {
        m_ended = true;
        // Stopping exactly at the end is a clean end; 1 to 3 leftover bytes are a cut head.
        m_truncated = m_position != m_size;
        return false;
    }
    const char* head = m_payload + m_position;
    const uint16_t size = engine::loadLE<uint16_t>(head + offsetof(tagDataDescribe, wDataSize));
    const uint16_t type = engine::loadLE<uint16_t>(head + offsetof(tagDataDescribe, wDataDescribe));
    // Type 0 ends the list whatever size its head names. Otherwise the data must fit behind the
    // head: with 10 bytes left, 6 remain for data, so a size of 7 is a cut entry. On either stop
    // entry and m_position stay unchanged.
    if (type == 0 || m_size - m_position - sizeof(tagDataDescribe) < size) {
        m_ended = true;
        m_truncated = type != 0;
        return false;
    }
    entry.type = type;
    entry.size = size;
    entry.data = head + sizeof(tagDataDescribe);
    // An entry of size 0 still advances by its 4-byte head, so the walk always makes progress.
    m_position += sizeof(tagDataDescribe) + size;
    return true;
}
