// Sharing with a window (Mesa under Xvfb): the clipboard holds the shared link, then the shared picture's
// path. A pixel-labelled program of its own, since the GL driver's allocations cannot be leak-checked.
// Skipped without a display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "BridgeTestSupport.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/Image.h"
#include "platform/JniFun.h"
#include "tests/support/TempDirectory.h"
#include "ui/ScriptData.h"

namespace {

class JniFunShareWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptDataManager::clear();
        JniFun::setSink(&sink);
        engine::FileUtils::instance().setWritablePathOverride(data.path());
    }
    // The sink pointer is cleared before the member it points to is destroyed, and tasks left over
    // are dropped.
    void TearDown() override {
        engine::FileUtils::instance().setWritablePathOverride("");
        JniFun::setSink(nullptr);
        engine::Director::instance().taskQueue().clear();
    }
    std::vector<std::string> sharedFiles() const {
        std::vector<std::string> names;
        // A missing folder gives an empty list rather than an exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(data.path() + "/share", error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string picture(const std::string& name) {
        engine::Image image;
        // 4 by 4 pixels of 4 bytes each, 64 bytes in all.
        image.initWithRawData(std::vector<std::uint8_t>(4 * 4 * 4, 0x80), 4, 4);
        const std::string path = data.file(name);
        EXPECT_TRUE(image.saveToFile(path));
        return path;
    }
    bridgetest::RecordingSink sink;
    enginetest::TempDirectory data;
};

TEST_F(JniFunShareWindowTest, WithAWindowTheClipboardHoldsTheShare) {
    // SDL is started only if DISPLAY is set, and returns 0 on success. From here on each way out
    // has to shut the video subsystem down again.
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display";
    // The OpenGL flag is needed for the context made next; the window itself stays hidden.
    SDL_Window* window = SDL_CreateWindow("share", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // A null context covers both failures, so the window is destroyed only if it was created.
    if (!context) {
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no GL context: " << SDL_GetError();
    }
    SDL_GL_MakeCurrent(window, context);
    EXPECT_TRUE(JniFun::shareUrlWX("https://example.invalid/r", "T", "D", 0));
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "T\nD\nhttps://example.invalid/r");
    // SDL hands the caller its own copy of the clipboard text, to be released with SDL_free before
    // the pointer is used again.
    SDL_free(text);
    const std::string png = picture("shot.png");
    EXPECT_TRUE(JniFun::shareImageWX(png, 1));
    text = SDL_GetClipboardText();
    const std::vector<std::string> files = sharedFiles();
    // The link shared earlier left its own file, so the picture is the second one.
    ASSERT_EQ(files.size(), 2u) << "the picture and last-link.txt";
    // From here the local name hides the fixture's picture() method.
    const std::string& picture = files[0] == "last-link.txt" ? files[1] : files[0];
    EXPECT_EQ(std::string(text), data.path() + "/share/" + picture);
    SDL_free(text);
    // The context is released from the window before it is deleted, and the rest is undone in
    // reverse order of creation.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
