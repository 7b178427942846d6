// Little-endian loads and stores are exact for every width and any alignment.
#include <gtest/gtest.h>

#include "engine/ByteOrder.h"

namespace {

// Writes values into one byte buffer at odd and even offsets, checks single bytes for the order
// and reads the values back.
TEST(ByteOrder, StoresAndLoadsLittleEndianAtAnyOffset) {
    unsigned char buffer[16] = {};
    engine::storeLE<uint32_t>(buffer + 1, 0x11223344u);
    EXPECT_EQ(buffer[1], 0x44);
    EXPECT_EQ(buffer[4], 0x11);
    EXPECT_EQ(engine::loadLE<uint32_t>(buffer + 1), 0x11223344u);
    // As 16 bits, -2 is 0xFFFE, so the low byte 0xFE comes first and the sign must survive the
    // load.
    engine::storeLE<int16_t>(buffer + 7, -2);
    EXPECT_EQ(buffer[7], 0xFE);
    EXPECT_EQ(buffer[8], 0xFF);
    EXPECT_EQ(engine::loadLE<int16_t>(buffer + 7), -2);
    engine::storeLE<uint8_t>(buffer + 9, 0xAB);
    EXPECT_EQ(engine::loadLE<uint8_t>(buffer + 9), 0xAB);
    // Bytes 3 to 10 overlap the earlier values, which have been checked by now.
    engine::storeLE<uint64_t>(buffer + 3, 0x0102030405060708ull);
    EXPECT_EQ(buffer[3], 0x08);
    EXPECT_EQ(engine::loadLE<uint64_t>(buffer + 3), 0x0102030405060708ull);
    engine::storeFloatLE(buffer, 1.5f);
    EXPECT_EQ(engine::loadFloatLE(buffer), 1.5f);
}

}  // namespace
