// The deployment's cipher keys for the tests, read once from the settings file of the test environment.
#include <gtest/gtest.h>

#include "TestServerCipher.h"

namespace nettest {

const net::CipherKeys& testKeys() {
    static const net::CipherKeys keys = [] {
        std::string error;
        if (!net::CipherKeys::installed() && !net::CipherKeys::loadDefault(error)) {
            ADD_FAILURE() << "deployment settings: " << error;
            return net::CipherKeys{};
        }
        return *net::CipherKeys::installed();
    }();
    return keys;
}

}  // namespace nettest
