// MD5 against the test suite of RFC 1321, and streaming in uneven pieces across block boundaries.
#include <gtest/gtest.h>

#include "ui/Md5.h"

namespace {

TEST(Md5, Rfc1321TestSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    // The quotes around the printed text keep the failing case readable even when the text is
    // empty.
    for (const auto& [text, digest] : cases) EXPECT_EQ(md5(text), digest) << '"' << text << '"';
}

// Padding appends one 0x80 byte and an 8-byte length, so 55 + 1 + 8 = 64 fills one block exactly,
// while 56 needs a second one. At 64 the message ends on a block boundary and the padding takes a
// whole block of its own.
TEST(Md5, PaddingBoundaries) {
    // Lengths around the 56-byte point where the length field no longer fits the last block.
    const std::pair<size_t, std::string> cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},     {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},     {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},     {65, "c743a45e0d2e6a95cb859adae0248435"},
        {1000000, "7707d6ae4e027c70eea2a935c2296f21"}};
    for (const auto& [length, digest] : cases) EXPECT_EQ(md5(std::string(length, 'a')), digest) << length;
}

TEST(Md5, StreamingInPiecesEqualsOneShot) {
    std::string message;
    // Stepping by 7 modulo 256 passes through every byte value, zero included, so the digest has
    // to go by the view's length and not stop at a null byte.
    for (int i = 0; i < 1000; ++i) message += static_cast<char>(i * 7 + 3);
    std::string expected = md5(message);
    // 1 and 3 fill a block slowly, 63 to 65 straddle its end, and 129 brings two whole blocks plus
    // one byte in a single call.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 129u}) {
        MD5 digest;
        // substr shortens the last piece to what is left: with 129 the final call gets 1000 - 903
        // = 97 bytes.
        for (size_t at = 0; at < message.size(); at += piece)
            digest.update(std::string_view(message).substr(at, piece));
        EXPECT_EQ(digest.finalize().hexdigest(), expected) << piece;
    }
}

TEST(Md5, NothingBeforeFinalizeAndNoChangeAfter) {
    MD5 digest;
    digest.update("abc");
    EXPECT_EQ(digest.hexdigest(), "");
    digest.finalize();
    // The expected digest is still that of "abc", so this update must be ignored and the second
    // finalize must not pad again.
    digest.update("more");
    digest.finalize();
    EXPECT_EQ(digest.hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
