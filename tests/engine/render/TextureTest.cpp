// Image decoding and saving (PNG, JPEG, from files and memory), the texture cache and its sampling
// parameters; all without a GL context.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/FileUtils.h"
#include "engine/render/GL.h"
#include "engine/render/Image.h"
#include "engine/render/Texture.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

using engine::Image;
using engine::Texture2D;
using engine::TextureCache;

// Builds an RGBA picture in which a pixel's colour tells its place: green is x * 8, blue is y * 8,
// red follows a board of 4-pixel squares and alpha splits the picture into halves. Swapped
// channels, rows or columns therefore show up in a comparison. Sides should stay at 32 or less,
// because 32 * 8 = 256 wraps to 0 in a byte. In a 16 by 8 picture, pixel (5, 2) is red 230, green
// 40, blue 16, alpha 255.
Image checker(int width, int height) {
    // Widening before the multiplication keeps the byte count from being computed in int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // Integer division gives the square's column and row, and an even sum is dark. For x =
            // 5, y = 2 the sum is 1 + 0, so the pixel is light.
            bool dark = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = dark ? 20 : 230;
            p[1] = static_cast<std::uint8_t>(x * 8);
            p[2] = static_cast<std::uint8_t>(y * 8);
            // The half-transparent right side checks that alpha survives and that colours are not
            // altered by it.
            p[3] = x < width / 2 ? 255 : 128;
        }
    }
    Image image;
    image.initWithRawData(std::move(pixels), width, height);
    return image;
}

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
    enginetest::TempDirectory directory;
    Image original = checker(16, 8);
    ASSERT_TRUE(original.saveToFile(directory.file("c.png")));
    Image loaded;
    ASSERT_TRUE(loaded.initWithImageFile(directory.file("c.png")));
    EXPECT_EQ(loaded.width(), 16);
    EXPECT_EQ(loaded.height(), 8);
    // PNG is lossless, so the bytes must match exactly, alpha of 128 included.
    EXPECT_EQ(loaded.pixels(), original.pixels());
    // The same bytes decode from memory.
    std::string bytes = directory.read("c.png");
    Image fromMemory;
    ASSERT_TRUE(fromMemory.initWithImageData(bytes.data(), bytes.size()));
    EXPECT_EQ(fromMemory.pixels(), original.pixels());
    // Pixels are packed with red in the highest byte: red 20 is 0x14, green and blue are 0 at the
    // origin, and alpha is 0xFF.
    EXPECT_EQ(fromMemory.pixelAt(0, 0), 0x140000FFu);
}

TEST(ImageTest, JpegRoundTripIsCloseAndOpaque) {
    enginetest::TempDirectory directory;
    // A single flat colour keeps the loss from JPEG compression small enough for a narrow
    // tolerance.
    std::vector<std::uint8_t> pixels(32 * 32 * 4);
    for (std::size_t index = 0; index < pixels.size(); index += 4) {
        pixels[index] = 200;
        pixels[index + 1] = 100;
        pixels[index + 2] = 50;
        pixels[index + 3] = 255;
    }
    Image original;
    ASSERT_TRUE(original.initWithRawData(pixels, 32, 32));
    // The format is picked by file extension, and upper case has to work too.
    ASSERT_TRUE(original.saveToFile(directory.file("flat.JPG")));
    Image loaded;
    ASSERT_TRUE(loaded.initWithImageFile(directory.file("flat.JPG")));
    ASSERT_EQ(loaded.width(), 32);
    // Sampled from the middle and unpacked by shifting: red from bit 24, green from 16, blue from
    // 8, alpha from 0.
    std::uint32_t pixel = loaded.pixelAt(16, 16);
    EXPECT_NEAR(static_cast<int>(pixel >> 24), 200, 4);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 100, 4);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 50, 4);
    // JPEG stores no alpha, so the decoder has to fill in full opacity, with no tolerance here.
    EXPECT_EQ(pixel & 0xFF, 0xFFu);
}

TEST(ImageTest, RefusesWhatIsNotAnImage) {
    enginetest::TempDirectory directory;
    // The file begins with the real eight-byte PNG signature, so a check of the signature alone
    // would accept it. The refusal has to come from the decoding.
    directory.write("fake.png", "\x89PNG\r\n\x1a\n but then nothing of a PNG");
    Image image;
    std::string log = rendertest::capturedLog([&] {
        EXPECT_FALSE(image.initWithImageFile(directory.file("fake.png")));
        EXPECT_FALSE(image.initWithImageFile(directory.file("missing.png")));
        EXPECT_FALSE(image.initWithImageData("", 0));
        // A 2 by 2 RGBA picture needs 16 bytes, so this buffer is one short.
        EXPECT_FALSE(image.initWithRawData(std::vector<std::uint8_t>(15), 2, 2));
        // The three saves fail for different reasons: an extension with no encoder, an image
        // without pixels, and a directory that doesn't exist.
        EXPECT_FALSE(checker(4, 4).saveToFile(directory.file("picture.gif")));
        EXPECT_FALSE(Image().saveToFile(directory.file("empty.png")));
        EXPECT_FALSE(checker(4, 4).saveToFile(directory.file("no-such-dir/x.png")));
    });
    // None of the failed loads may leave partial content in the image.
    EXPECT_TRUE(image.empty());
    EXPECT_NE(log.find("not a decodable image"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown extension"), std::string::npos) << log;
}

TEST(ImageTest, AHeaderDeclaringAnOversizedPictureIsRefusedBeforeDecoding) {
    // A small download that declares a huge picture must not make the decoder allocate its surface.
    enginetest::TempDirectory directory;
    ASSERT_TRUE(checker(8, 8).saveToFile(directory.file("small.png")));
    ASSERT_TRUE(checker(8, 8).saveToFile(directory.file("small.jpg")));
    // Overwrites both size fields with 9000 in big-endian order, as PNG and JPEG store them. 9000
    // is 0x2328, so a four-byte field becomes 00 00 23 28 and a two-byte field 23 28. The string
    // keeps its length, and the rest of the file stays a valid 8 by 8 picture.
    auto declare = [](std::string& bytes, std::size_t widthAt, std::size_t heightAt, int fieldBytes) {
        for (std::size_t at : {widthAt, heightAt}) {
            for (int i = 0; i < fieldBytes; ++i) {
                bytes[at + static_cast<std::size_t>(i)] =
                    static_cast<char>((9000 >> (8 * (fieldBytes - 1 - i))) & 0xFF);
            }
        }
    };
    std::optional<std::string> png =
        engine::FileUtils::instance().readFile(directory.file("small.png"), 1 << 20);
    std::optional<std::string> jpeg =
        engine::FileUtils::instance().readFile(directory.file("small.jpg"), 1 << 20);
    // Both reads must have succeeded before the optionals are dereferenced below.
    ASSERT_TRUE(png && jpeg);
    // The offsets follow from the PNG layout: 8 bytes of signature, 4 of chunk length and 4 of
    // chunk type put the width at 16 and the height at 20. The chunk's checksum is not updated, so
    // the size has to be refused before a checksum error is reported.
    declare(*png, 16, 20, 4);                    // IHDR width and height
    std::size_t frame = jpeg->find("\xFF\xC0");  // baseline start of frame: length, precision, height, width
    ASSERT_NE(frame, std::string::npos);
    // Counted from the marker: 2 bytes of marker, 2 of length and 1 of precision put the height at
    // 5 and the width at 7. JPEG stores height first, hence the swapped look of the arguments.
    declare(*jpeg, frame + 7, frame + 5, 2);
    Image image;
    std::string log = rendertest::capturedLog([&] {
        // The third argument is the name the log uses for data that has no file, which lets the
        // two refusals be told apart.
        EXPECT_FALSE(image.initWithImageData(png->data(), png->size(), "huge.png"));
        EXPECT_FALSE(image.initWithImageData(jpeg->data(), jpeg->size(), "huge.jpg"));
    });
    EXPECT_TRUE(image.empty());
    EXPECT_NE(log.find("huge.png declares a refused size 9000x9000"), std::string::npos) << log;
    EXPECT_NE(log.find("huge.jpg declares a refused size 9000x9000"), std::string::npos) << log;
}

// Works on the shared texture cache without a scene, so the fixture clears the cache and drains
// the autorelease pool itself. The two files differ in the property the repeat test needs: 30 by
// 20 is not a power of two on either side, 32 by 16 is on both.
class TextureCacheTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its images.
    void SetUp() override {
        ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("npot.png"), 30, 20, 255, 0, 0));
        ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("pot.png"), 32, 16, 0, 255, 0));
    }
    // The cache gives up its references first, then the pool releases what it still holds, so no
    // texture is carried into the next test by either.
    void TearDown() override {
        TextureCache::instance().removeAllTextures();
        engine::AutoreleasePool::instance().drain();
    }
    enginetest::TempDirectory directory;
    TextureCache& cache = TextureCache::instance();
};

TEST_F(TextureCacheTest, AddsOnceGetsByKeyAndRemoves) {
    Texture2D* first = cache.addImage(directory.file("npot.png"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixelsWide(), 30);
    EXPECT_EQ(first->pixelsHigh(), 20);
    // A second request for the same path returns the same object, which is why the size below is 2
    // and not 3.
    EXPECT_EQ(cache.addImage(directory.file("npot.png")), first);
    EXPECT_EQ(cache.getTextureForKey(directory.file("npot.png")), first);

    Image image = checker(8, 8);
    // A picture made in memory has no path, so the caller supplies the key. It shares one key
    // space with the textures loaded from files.
    Texture2D* keyed = cache.addImage(image, "head:1234");
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(cache.getTextureForKey("head:1234"), keyed);
    EXPECT_EQ(cache.size(), 2u);

    cache.removeTextureForKey("head:1234");
    EXPECT_EQ(cache.getTextureForKey("head:1234"), nullptr);
    cache.removeTextureForKey(directory.file("npot.png"));
    EXPECT_EQ(cache.getTextureForKey(directory.file("npot.png")), nullptr);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.addImage(directory.file("missing.png")), nullptr);
}

TEST_F(TextureCacheTest, RemovesOnlyUnusedTextures) {
    // The reference held here is what marks this texture as used; the other one is left to the
    // cache alone.
    engine::RefPtr<Texture2D> held = cache.addImage(directory.file("pot.png"));
    cache.addImage(directory.file("npot.png"));
    // The pool must be drained first: a reference still pending there would make the second
    // texture look used, and it would survive the cleanup.
    engine::AutoreleasePool::instance().drain();
    cache.removeUnusedTextures();
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.getTextureForKey(directory.file("pot.png")), held.get());
}

TEST_F(TextureCacheTest, RepeatNeedsPowerOfTwoSides) {
    Texture2D* pot = cache.addImage(directory.file("pot.png"));
    Texture2D* npot = cache.addImage(directory.file("npot.png"));
    ASSERT_TRUE(pot && npot);
    // The fields are the minifying filter, the magnifying filter, and the wrap modes along S and
    // T.
    engine::TexParams repeat{GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    pot->setTexParameters(repeat);
    EXPECT_EQ(pot->texParameters().wrapS, static_cast<unsigned>(GL_REPEAT));
    EXPECT_EQ(pot->texParameters().wrapT, static_cast<unsigned>(GL_REPEAT));
    // Repeat is not refused outright on the 30 by 20 texture: both wrap modes fall back to
    // clamping, and a log line says so.
    std::string log = rendertest::capturedLog([&] { npot->setTexParameters(repeat); });
    EXPECT_EQ(npot->texParameters().wrapS, static_cast<unsigned>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(npot->texParameters().wrapT, static_cast<unsigned>(GL_CLAMP_TO_EDGE));
    EXPECT_NE(log.find("power-of-two"), std::string::npos);
    npot->setAliasTexParameters();
    EXPECT_EQ(npot->texParameters().minFilter, static_cast<unsigned>(GL_NEAREST));
    // No mipmaps exist, so a mipmap filter would sample black: it becomes linear.
    pot->setTexParameters({GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT});
    EXPECT_EQ(pot->texParameters().minFilter, static_cast<unsigned>(GL_LINEAR));
}

}  // namespace
