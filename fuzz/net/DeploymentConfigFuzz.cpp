// Arbitrary text as deployment settings: parsing and the cipher-key checks must refuse or accept cleanly.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/Cipher.h"
#include "net/DeploymentConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    net::DeploymentConfig config;
    std::string error;
    if (!config.parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", error)) return 0;
    net::CipherKeys keys;
    if (net::CipherKeys::fromConfig(config, keys, error)) {
        for (int i = 0; i < 256; ++i) {
            if (keys.receiveMap[keys.sendMap[i]] != i) __builtin_trap();
        }
    }
    return 0;
}
