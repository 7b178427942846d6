// Head pictures against an in-test https server with a test CA: one download per URL for every waiting
// sprite, the cache named by the URL's MD5, the listed hosts only, the header check and body cap, the
// 20-second wait on the frame clock, one decode per frame, a re-used sprite, a failed save, and names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "ShellFixture.h"
#include "WebTestServer.h"
#include "app/ImagicDownManager.h"
#include "engine/render/Image.h"
#include "engine/render/Sprite.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDirectory.h"
#include "ui/Md5.h"

namespace {

using apptest::ShellTest;
using webtest::Reply;

// Runs ImagicDownManager against a local https server and checks what ends up on the sprites, in
// the cache folder and in the server's request list. The suite makes certificates and three
// pictures once; every fixture test then gets its own server, whose path decides the answer, and a
// started client told to accept that server. A test hands sprites to addDown, runs frames until
// nothing is pending and tells the pictures apart by width. The two tests without the fixture call
// the URL and header checks directly.
std::string pictureBytes(int width, int height, const std::string& extension, const std::string& folder) {
    engine::Image image;
    image.initWithRawData(std::vector<std::uint8_t>(static_cast<size_t>(width * height * 4), 0x7F), width,
                          height);
    const std::string path =
        folder + "/picture-" + std::to_string(width) + "x" + std::to_string(height) + extension;
    EXPECT_TRUE(image.saveToFile(path));
    return webtest::readFile(path);
}

TEST(HeadImageUrl, OnlyAFinalZeroAsksForTheSizedPicture) {
    // The whole last segment has to be 0: /a/1320 ends in that digit but stays, and a 0 segment
    // further left is not touched.
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/head/a/0", "https://h/head/a/132"},   {"https://h/0/head/a/0", "https://h/0/head/a/132"},
        {"https://h/head/0ab/c", "https://h/head/0ab/c"}, {"https://h/head/a/1320", "https://h/head/a/1320"},
        {"https://h/head/a/132", "https://h/head/a/132"}, {"", ""},
    };
    for (const auto& [url, sized] : cases) EXPECT_EQ(ImagicDownManager::sizedUrl(url), sized) << url;
}

TEST(HeadImageHeader, OnlyPngOrJpegOfAtMost640PerSide) {
    enginetest::TempDirectory folder;
    struct Case {
        const char* name;
        std::string data;
        bool accepted;
    };
    const std::string png = pictureBytes(640, 640, ".png", folder.path());
    const std::string jpeg = pictureBytes(640, 2, ".jpg", folder.path());
    // 640 passes and 641 fails, so the limit is inclusive. In a PNG the width and height end at
    // byte 24, so 23 bytes cut off the last byte of the height.
    const Case cases[] = {
        {"PNG 640 x 640", png, true},
        {"JPEG 640 x 2", jpeg, true},
        {"PNG 641 wide", pictureBytes(641, 1, ".png", folder.path()), false},
        {"JPEG 1000 x 1000", pictureBytes(1000, 1000, ".jpg", folder.path()), false},
        {"PNG header cut short", png.substr(0, 23), false},
        {"JPEG without a frame", jpeg.substr(0, 20), false},
        {"text", "<html>not a picture</html>", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(ImagicDownManager::checkImageHeader(c.data, reason), c.accepted)
            << c.name << ": " << reason;
    }
}

class HeadImageTest : public ShellTest {
protected:
    static void SetUpTestSuite() {
        // A proxy set in the environment could take the requests for the local server elsewhere.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        s_folder = std::filesystem::temp_directory_path() / ("mj-head-tls-" + std::to_string(::getpid()));
        s_certificates = new webtest::TestCertificates(s_folder);
        s_small = pictureBytes(132, 132, ".png", s_folder.string());
        s_other = pictureBytes(100, 100, ".jpg", s_folder.string());
        s_huge = pictureBytes(1000, 1000, ".png", s_folder.string());
    }
    static void TearDownTestSuite() {
        delete s_certificates;
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }

    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(s_certificates->ok);
        server = std::make_unique<webtest::WebTestServer>(
            [](const std::string& method, const std::string& path, const std::string&) -> Reply {
                if (method != "GET") return {405, ""};
                if (path == "/head/a/132" || path == "/head/b/132")
                    return {200, s_small, 0, false, "image/png"};
                // The longer path starts with the text of the shorter one, and its 404 is held
                // back so that the picture for /head/a/132 arrives first.
                if (path == "/head/a/1320") return {404, "", 300};
                if (path == "/head/slow/132") return {200, s_other, 300, false, "image/jpeg"};
                if (path == "/head/other/132") return {200, s_other, 0, false, "image/jpeg"};
                if (path == "/head/huge/132") return {200, s_huge, 0, false, "image/png"};
                // The front is a valid small picture, so the header check alone would pass it; the
                // 614400 filler bytes behind it are what take the body over the cap.
                if (path == "/head/big/132")
                    return {200, s_small + std::string(600u << 10, 'x'), 0, false, "image/png"};
                if (path == "/head/text/132") return {200, "<html></html>", 0, false, "text/html"};
                if (path == "/head/stall/132") return {200, s_small, 25000, false, "image/png"};
                return {404, ""};
            },
            s_certificates);
        ASSERT_TRUE(server->running());
        ASSERT_NE(start(), nullptr);
        ScriptDataManager::setValue<std::string>("HttpCaFile", s_certificates->caFile);
        // The server's origin comes second, after a comma and a space, so a download works only if
        // the list is split and the space dropped.
        ScriptDataManager::setValue<std::string>("HeadImageHosts", "https://other.test, " + server->origin());
    }
    void TearDown() override {
        // The manager goes first, while the server that its open downloads talk to is still
        // running.
        ImagicDownManager::DestroyInstance();
        server.reset();
        ShellTest::TearDown();
    }

    engine::Sprite* sprite() {
        engine::Sprite* made = engine::Sprite::create(ImagicDownManager::kDefaultHead);
        scene->addChild(made);
        return made;
    }
    // The final 0 is the form addDown resizes: url("a") is requested as /head/a/132.
    std::string url(const std::string& name) { return server->origin() + "/head/" + name + "/0"; }
    // Frames until predicate holds (wall clock bounded).
    bool framesUntil(const std::function<bool()>& predicate) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frames(1);
            // Frames advance the simulated clock only; the pause gives the server and the
            // transfers real time to make progress.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool idle() {
        return framesUntil([] { return ImagicDownManager::Instance().pendingCount() == 0; });
    }
    static int width(engine::Sprite* sprite) {
        return sprite->getTexture() ? sprite->getTexture()->pixelsWide() : 0;
    }
    // Returns the same cached texture object that a default sprite uses, so comparing pointers
    // shows whether a sprite still has the default.
    engine::Texture2D* defaultHead() {
        return engine::TextureCache::instance().addImage(ImagicDownManager::kDefaultHead);
    }

    static inline std::filesystem::path s_folder;
    static inline webtest::TestCertificates* s_certificates = nullptr;
    static inline std::string s_small;
    static inline std::string s_other;
    static inline std::string s_huge;
    std::unique_ptr<webtest::WebTestServer> server;
};

TEST_F(HeadImageTest, TwoSpritesOfOnePictureShareOneDownloadAndOneCacheFile) {
    engine::Sprite* first = sprite();
    engine::Sprite* second = sprite();
    ImagicDownManager::Instance().addDown(first, url("a"), 7, false);
    ImagicDownManager::Instance().addDown(second, url("a"), 8, false);
    EXPECT_EQ(first->getTexture(), defaultHead()) << "the default at once";
    EXPECT_EQ(ImagicDownManager::Instance().downloadCount(), 1u);
    ASSERT_TRUE(idle());
    EXPECT_EQ(width(first), 132);
    EXPECT_EQ(width(second), 132);
    EXPECT_EQ(server->requests(), std::vector<std::string>{"GET /head/a/132"});
    const std::string sized = server->origin() + "/head/a/132";
    // The file name is the MD5 of the sized URL, not of the one passed to addDown, which ended in
    // 0.
    EXPECT_EQ(webtest::readFile(m_data + "/head/" + md5(sized)), s_small) << "the bytes as received";
    EXPECT_EQ(ImagicDownManager::cachePath(sized), m_data + "/head/" + md5(sized));
}

TEST_F(HeadImageTest, AResponseServesOnlyTheSpritesOfItsOwnUrl) {
    engine::Sprite* longer = sprite();
    engine::Sprite* exact = sprite();
    // ".../1320" contains ".../132": only equal URLs match.
    ImagicDownManager::Instance().addDown(longer, server->origin() + "/head/a/1320", 7, false);
    ImagicDownManager::Instance().addDown(exact, server->origin() + "/head/a/132", 8, false);
    // With a match by prefix, this picture would have gone to the longer URL's sprite too, whose
    // own answer is held back.
    ASSERT_TRUE(framesUntil([&] { return width(exact) == 132; }));
    EXPECT_EQ(longer->getTexture(), defaultHead()) << "not served by another URL's answer";
    ASSERT_TRUE(idle());
    EXPECT_EQ(longer->getTexture(), defaultHead()) << "its own answer, later, is a 404";
}

TEST_F(HeadImageTest, DifferentPicturesOfOneUserGetDifferentFiles) {
    ImagicDownManager::Instance().addDown(sprite(), url("a"), 7, false);
    ImagicDownManager::Instance().addDown(sprite(), url("b"), 7, false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(server->count("/head/a/132") + server->count("/head/b/132"), 2);
    EXPECT_NE(ImagicDownManager::cachePath(url("a")), ImagicDownManager::cachePath(url("b")));
    // Both calls pass the same user number 7; two files show that the name depends on the URL and
    // that neither picture replaced the other.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_data + "/head"), {}), 2);
}

TEST_F(HeadImageTest, ACachedPictureIsShownWithoutARequest) {
    ImagicDownManager::Instance().addDown(sprite(), url("a"), 7, false);
    ASSERT_TRUE(idle());
    // Without the manager and the texture cache, the file on disk is the one place left that can
    // supply the picture.
    ImagicDownManager::DestroyInstance();
    engine::TextureCache::instance().removeAllTextures();
    engine::Sprite* later = sprite();
    ImagicDownManager::Instance().addDown(later, url("a"), 7, false);
    EXPECT_EQ(width(later), 132) << "at once, from the cache file";
    EXPECT_EQ(ImagicDownManager::Instance().pendingCount(), 0u);
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(HeadImageTest, RefusedAnswersKeepTheDefault) {
    uitest::LogCapture log;
    // One name for each kind of refusal: a 404, a body that is no picture, sides over 640 and a
    // body over the cap.
    for (const char* name : {"missing", "text", "huge", "big"}) {
        SCOPED_TRACE(name);
        engine::Sprite* head = sprite();
        ImagicDownManager::Instance().addDown(head, url(name), 7, false);
        ASSERT_TRUE(idle());
        EXPECT_EQ(head->getTexture(), defaultHead());
    }
    EXPECT_FALSE(std::filesystem::exists(m_data + "/head")) << "nothing cached";
    EXPECT_EQ(server->requests().size(), 4u);
}

TEST_F(HeadImageTest, AnUnlistedHostIsNeverAsked) {
    // Each entry is wrong in one part: the first has the server's address with another port, the
    // second its port with another host name.
    ScriptDataManager::setValue<std::string>(
        "HeadImageHosts", "https://127.0.0.1:1,https://localhost:" + std::to_string(server->port()));
    engine::Sprite* head = sprite();
    for (const std::string& address :
         {url("a"), "http://127.0.0.1:" + std::to_string(server->port()) + "/head/a/0",
          "https://user@127.0.0.1:" + std::to_string(server->port()) + "/head/a/0"}) {
        ImagicDownManager::Instance().addDown(head, address, 7, false);
    }
    EXPECT_EQ(ImagicDownManager::Instance().pendingCount(), 0u);
    frames(4);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(head->getTexture(), defaultHead());
}

TEST_F(HeadImageTest, AStalledDownloadReleasesItsSpritesAtTwentySecondsOfFrameClock) {
    engine::Sprite* head = sprite();
    frames(1);  // the creation's autorelease is drained
    const auto before = head->referenceCount();
    ImagicDownManager::Instance().addDown(head, url("stall"), 7, false);
    // The manager holds a reference to the sprite while its download is pending, so the sprite
    // cannot be freed under it.
    EXPECT_GT(head->referenceCount(), before);
    // 19.875 seconds is one eighth short of the limit, and the next 0.125 reaches 20 exactly. The
    // server holds its answer back for longer than that.
    seconds(19.875f);
    EXPECT_EQ(ImagicDownManager::Instance().pendingCount(), 1u);
    seconds(0.125f);
    EXPECT_EQ(ImagicDownManager::Instance().pendingCount(), 0u);
    EXPECT_EQ(head->referenceCount(), before);
    EXPECT_EQ(head->getTexture(), defaultHead());
}

TEST_F(HeadImageTest, AReusedSpriteKeepsItsNewerPicture) {
    engine::Sprite* head = sprite();
    ImagicDownManager::Instance().addDown(head, url("slow"), 7, false);
    ImagicDownManager::Instance().addDown(head, url("a"), 8, false);
    ASSERT_TRUE(framesUntil([&] { return width(head) == 132; }));
    ASSERT_TRUE(framesUntil([&] { return server->count("/head/slow/132") == 1; }));
    // Gives the slow answer, held back by 300, real time to arrive; the frames after it would then
    // deliver its 100-pixel picture if it still belonged to the sprite.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    frames(8);
    EXPECT_EQ(width(head), 132) << "the older download does not paint over it";
}

TEST_F(HeadImageTest, TwoFinishedDownloadsAreDecodedInTwoFrames) {
    engine::Sprite* first = sprite();
    engine::Sprite* second = sprite();
    ImagicDownManager::Instance().addDown(first, url("a"), 7, false);
    ImagicDownManager::Instance().addDown(second, url("other"), 8, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // No frame runs in this loop, so both finished downloads wait in the task queue together;
    // otherwise an early one could be decoded before the other arrived and the frame limit would
    // go untested.
    while (director.taskQueue().pendingCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int shown = 0;
    for (int frame = 0; frame < 6; ++frame) {
        frames(1);
        const int now = (width(first) == 132) + (width(second) == 100);
        // now counts the sprites that have their picture: going from 0 to 2 in one frame would
        // give a difference of 2 and fail.
        EXPECT_LE(now - shown, 1) << "frame " << frame;
        shown = now;
    }
    EXPECT_EQ(shown, 2);
}

TEST_F(HeadImageTest, AFailedSaveStillShowsThePicture) {
    uitest::LogCapture log;
    // A plain file with the folder's name keeps the cache folder from being created, so the save
    // has to fail while the download succeeds.
    std::ofstream(m_data + "/head") << "a file where the folder should be";
    engine::Sprite* head = sprite();
    ImagicDownManager::Instance().addDown(head, url("a"), 7, false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(width(head), 132);
    EXPECT_EQ(log.count("head picture " + server->origin() + "/head/a/132: the cache file cannot be written"),
              1u);
}

TEST_F(HeadImageTest, NamesOfCachedPicturesAreCheckedBeforeAnyPathIsMade) {
    ImagicDownManager::Instance().addDown(sprite(), url("a"), 7, false);
    ASSERT_TRUE(idle());
    const std::string name = md5(server->origin() + "/head/a/132");
    ASSERT_NE(ImagicDownManager::Instance().getDownTexture(name), nullptr);
    EXPECT_EQ(ImagicDownManager::Instance().getDownTexture(name)->pixelsWide(), 132);
    // The names cover an empty string, parent steps, separators, an absolute path and a space;
    // absent.png has none of these and gives null because no such file exists.
    for (const char* bad :
         {"", "..", "../settings.dat", "a/b.png", "a..png", "/etc/hostname", "a b.png", "absent.png"})
        EXPECT_EQ(ImagicDownManager::Instance().getDownTexture(bad), nullptr) << bad;
}

}  // namespace
