// Walks extension entries of arbitrary bytes, then writes the entries read back and checks that they
// come out as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/mission/SendPacketHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t start = size > 0 ? data[0] % 8 : 0;
    CRecvPacketHelper reader(data, size, start);
    std::vector<char> written(size + 4, 0);
    CSendPacketHelper writer(written.data(), uint16_t(size > 0xFFFF ? 0xFFFF : size));
    size_t expected = 0;
    PacketEntry entry;
    while (reader.next(entry)) {
        if (entry.data < reinterpret_cast<const char*>(data) ||
            entry.data + entry.size > reinterpret_cast<const char*>(data) + size) {
            std::abort();
        }
        if (entry.size == 0) continue;  // an empty entry is not written again
        if (!writer.AddPacket(entry.text(), entry.type)) std::abort();
        if (std::memcmp(written.data() + expected,
                        data + (entry.data - reinterpret_cast<const char*>(data)) - 4, 4 + entry.size) != 0) {
            std::abort();
        }
        expected += 4 + entry.size;
    }
    if (reader.position() > size || writer.GetDataSize() != expected) std::abort();
    return 0;
}
