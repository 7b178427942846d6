// datastream: the encoding of each kind of value, short takes that leave their target alone, and bounded
// list takes on forged counts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/DataStream.h"

namespace {

using net::datastream;

// Checks a byte stream that writes values at its end and takes them from its front. Numbers are
// little endian, and texts, nested streams and lists start with a four-byte length or count. No
// type is stored, so values must be taken in the order and with the types they were pushed with. A
// take that finds too few bytes reports nothing: the tests recognise it by the unchanged target
// and by the number of bytes left, and a list take stays bounded even if its count is false.
datastream bytes(std::initializer_list<int> values) {
    datastream stream;
    for (int value : values) stream.push(static_cast<uint8_t>(value));
    return stream;
}

TEST(DataStream, EncodesEveryKindLittleEndianWithLengthPrefixes) {
    datastream inner;
    inner.push(static_cast<uint16_t>(0xBEEF));
    datastream stream;
    // The result is 54 bytes: 1 and 4 for the numbers, 6 each for the text and the nested stream,
    // 12 for each number list, and 13 for the text list, whose elements carry their own lengths.
    stream.push(static_cast<uint8_t>(0x11))
        .push(static_cast<uint32_t>(0x22334455))
        .push(std::string("ab"))
        .push(inner)
        .push(std::vector<int>{-1, 2})
        .push(std::vector<long long>{1ll << 40})
        .push(std::vector<std::string>{"x", ""});
    const std::vector<uint8_t> expected = {
        0x11, 0x55, 0x44, 0x33, 0x22, 2,    0,    0, 0, 'a', 'b', 2, 0, 0,   0, 0xEF, 0xBE, 2,
        0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0,   0,   1, 0, 0,   0, 0,    0,    0,
        0,    0,    1,    0,    0,    2,    0,    0, 0, 1,   0,   0, 0, 'x', 0, 0,    0,    0};
    ASSERT_EQ(stream.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.end()), expected);

    uint8_t small = 0;
    unsigned int word = 0;
    std::string text;
    datastream nested;
    std::vector<int> ints;
    std::vector<long long> longs;
    std::vector<std::string> texts;
    // The takes repeat the order of the pushes; swapping two of them would read a length as data
    // or the reverse.
    stream.pop(small).popValue(word).popValue(text).popValue(nested).popValue(ints).popValue(longs).popValue(
        texts);
    EXPECT_EQ(small, 0x11);
    EXPECT_EQ(word, 0x22334455u);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(nested, inner);
    EXPECT_EQ(ints, (std::vector<int>{-1, 2}));
    EXPECT_EQ(longs, (std::vector<long long>{1ll << 40}));
    EXPECT_EQ(texts, (std::vector<std::string>{"x", ""}));
    // Nothing may be left over, which shows that each take used exactly the bytes its push wrote.
    EXPECT_TRUE(stream.empty());
}

TEST(DataStream, ConstructionCopiesThePayload) {
    const char payload[] = {1, 2, 3};
    EXPECT_EQ(datastream(payload, 3).size(), 3u);
    EXPECT_TRUE(datastream(payload, 0).empty());
    // A negative length gives an empty stream and is not converted to a huge unsigned size.
    EXPECT_TRUE(datastream(payload, -4).empty());
    EXPECT_TRUE(datastream(nullptr, 5).empty());
}

// Each row: the stream's bytes, a take, what the take must leave, and the bytes left behind.
struct TakeCase {
    const char* name;
    datastream input;
    // The stream is passed by reference, so the caller can measure afterwards what the take
    // removed. The result tells whether the target holds the expected value.
    std::function<bool(datastream&)> takeAndCheck;
    // Counts the bytes still in the stream after the take, which shows whether a failed take used
    // up its length prefix.
    size_t left;
};

TEST(DataStream, EdgeCasesOfTakes) {
    const std::vector<TakeCase> cases = {
        {"empty stream leaves a uint32 alone",
         {},
         [](datastream& s) {
             unsigned int v = 7;
             s.popValue(v);
             return v == 7;
         },
         0},
        {"empty stream leaves a text alone",
         {},
         [](datastream& s) {
             std::string t = "keep";
             s.popValue(t);
             return t == "keep";
         },
         0},
        {"empty stream leaves a list alone",
         {},
         [](datastream& s) {
             std::vector<int> l = {5};
             s.popValue(l);
             return l == std::vector<int>{5};
         },
         0},
        {"uint8 from one byte empties the stream", bytes({0x42}),
         [](datastream& s) {
             uint8_t v = 0;
             s.pop(v);
             return v == 0x42;
         },
         0},
        {"uint32 from three bytes leaves target and stream", bytes({1, 2, 3}),
         [](datastream& s) {
             // A number is taken whole or not at all, so the three bytes stay in the stream.
             unsigned int v = 9;
             s.popValue(v);
             return v == 9;
         },
         3},
        {"uint32 from exactly four bytes", bytes({1, 0, 0, 0}),
         [](datastream& s) {
             unsigned int v = 9;
             s.popValue(v);
             return v == 1;
         },
         0},
        {"text of length zero leaves the target", bytes({0, 0, 0, 0, 'z'}),
         [](datastream& s) {
             // The four length bytes are used up and only 'z' remains, yet the target is not
             // cleared: a text of length zero looks like a failed take to the caller.
             std::string t = "keep";
             s.popValue(t);
             return t == "keep";
         },
         1},
        {"text one byte short leaves the target and its bytes", bytes({3, 0, 0, 0, 'a', 'b'}),
         [](datastream& s) {
             // The length is consumed before the shortage is noticed, so 2 of the 6 bytes remain
             // and the stream no longer starts at a prefix.
             std::string t = "keep";
             s.popValue(t);
             return t == "keep";
         },
         2},
        {"text with exactly its bytes", bytes({2, 0, 0, 0, 'a', 'b'}),
         [](datastream& s) {
             std::string t;
             s.popValue(t);
             return t == "ab";
         },
         0},
        {"text length larger than the stream", bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
         [](datastream& s) {
             // The length is the largest 32-bit value. It must be compared with the bytes left
             // without wrapping around, or the take would read past the end.
             std::string t = "keep";
             s.popValue(t);
             return t == "keep";
         },
         1},
        {"nested stream one byte short leaves the target", bytes({2, 0, 0, 0, 9}),
         [](datastream& s) {
             datastream n = bytes({7});
             s.popValue(n);
             return n == bytes({7});
         },
         1},
        {"nested stream of length zero leaves the target", bytes({0, 0, 0, 0}),
         [](datastream& s) {
             datastream n = bytes({7});
             s.popValue(n);
             return n == bytes({7});
         },
         0},
        {"int list longer than the stream is zero-filled", bytes({3, 0, 0, 0, 5, 0, 0, 0, 6, 0}),
         [](datastream& s) {
             // List elements are appended, so the 1 stays in front. The count is 3: the 5 is read,
             // the two bytes left are too few for an int, and the other two elements become 0
             // while those bytes stay.
             std::vector<int> l = {1};
             s.popValue(l);
             return l == std::vector<int>{1, 5, 0, 0};
         },
         2},
        {"long list longer than the stream is zero-filled", bytes({2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}),
         [](datastream& s) {
             std::vector<long long> l;
             s.popValue(l);
             return l == std::vector<long long>{4, 0};
         },
         0},
        {"text list with an empty element", bytes({2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'q'}),
         [](datastream& s) {
             // An empty element still counts: its zero length is read and "" is appended, so the
             // positions of later elements hold.
             std::vector<std::string> l;
             s.popValue(l);
             return l == std::vector<std::string>{"", "q"};
         },
         0},
        {"text list stops when no length can be read", bytes({9, 0, 0, 0, 1, 0, 0, 0, 'q', 7}),
         [](datastream& s) {
             // Nine texts are announced, but after "q" a single byte is left, too little for a
             // length. Unlike the number lists, the text list ends there without filling up.
             std::vector<std::string> l;
             s.popValue(l);
             return l == std::vector<std::string>{"q"};
         },
         1},
    };
    // Each case is copied because the table is const and the take changes the stream it is given.
    for (auto testCase : cases) {
        EXPECT_TRUE(testCase.takeAndCheck(testCase.input)) << testCase.name;
        EXPECT_EQ(testCase.input.size(), testCase.left) << testCase.name;
    }
}

TEST(DataStream, ForgedListCountIsBoundedByTheBytesLeft) {
    // A count of four billion with a handful of bytes behind it: the zero fill stops at the floor.
    datastream stream = bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
    std::vector<int> ints;
    stream.popValue(ints);
    // One int follows the count, so the other elements are zeros up to the floor. Without that
    // bound the count would ask for about 16 GB of ints.
    ASSERT_EQ(ints.size(), datastream::kListFloor);
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], 0);
    EXPECT_TRUE(stream.empty());

    // With more bytes than the floor covers, the bound is the bytes left.
    datastream large;
    large.push(static_cast<uint32_t>(0xFFFFFFFF));
    // 3000 values of 8 bytes put 24000 bytes behind the count, so exactly 3000 elements can be
    // real and no zeros may follow them.
    for (int i = 0; i < 3000; ++i) large.push(static_cast<int64_t>(i));
    std::vector<long long> longs;
    large.popValue(longs);
    ASSERT_EQ(longs.size(), 3000u);
    EXPECT_EQ(longs.back(), 2999);

    datastream texts = bytes({0xFF, 0xFF, 0xFF, 0xFF});
    std::vector<std::string> list;
    texts.popValue(list);
    // No length can be read at all, so the list stays empty and is not filled with empty texts up
    // to the floor.
    EXPECT_TRUE(list.empty());
}

}  // namespace
