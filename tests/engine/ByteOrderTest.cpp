// Little-endian loads and stores are exact for every width and any alignment.
#include "net/ByteOrder.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteOrder, StoresAndLoadsLittleEndianAtAnyOffset) {
    unsigned char buffer[16] = {};
    net::storeLE<uint32_t>(buffer + 1, 0x11223344u);
    EXPECT_EQ(buffer[1], 0x44);
    EXPECT_EQ(buffer[4], 0x11);
    EXPECT_EQ(net::loadLE<uint32_t>(buffer + 1), 0x11223344u);
    net::storeLE<int16_t>(buffer + 7, -2);
    EXPECT_EQ(buffer[7], 0xFE);
    EXPECT_EQ(buffer[8], 0xFF);
    EXPECT_EQ(net::loadLE<int16_t>(buffer + 7), -2);
    net::storeLE<uint8_t>(buffer + 9, 0xAB);
    EXPECT_EQ(net::loadLE<uint8_t>(buffer + 9), 0xAB);
    net::storeLE<uint64_t>(buffer + 3, 0x0102030405060708ull);
    EXPECT_EQ(buffer[3], 0x08);
    EXPECT_EQ(net::loadLE<uint64_t>(buffer + 3), 0x0102030405060708ull);
    net::storeFloatLE(buffer, 1.5f);
    EXPECT_EQ(net::loadFloatLE(buffer), 1.5f);
}

}  // namespace
