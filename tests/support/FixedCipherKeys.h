// Fixed cipher keys for the fuzz harnesses and the benchmarks: any permutation exercises the same code paths,
// and does the same work, as the deployment's.
#pragma once

#include "net/Cipher.h"

namespace testsupport {

inline const net::CipherKeys& fixedCipherKeys() {
    static const net::CipherKeys keys = [] {
        net::CipherKeys result;
        for (int i = 0; i < 256; ++i) {
            result.sendMap[i] = static_cast<uint8_t>(i * 167 + 13);
            result.receiveMap[result.sendMap[i]] = static_cast<uint8_t>(i);
        }
        result.seedMultiplier = 0x000343FD;
        result.seedAddend = 0x00269EC3;
        result.packetKey = 0xA55AA55A;
        result.validation = "0123456789ABCDEF0123456789ABCDEF";
        return result;
    }();
    return keys;
}

}  // namespace testsupport
