// Shared pieces of the render tests: fixture paths, the generated sample assets (written once per test
// program into a temporary directory that is on the search path) and capture of the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/FileUtils.h"
#include "engine/render/sampler/SampleAssets.h"
#include "tests/engine/TempDirectory.h"

namespace rendertest {

inline std::string fixturePath(const std::string& name) {
    const char* root = std::getenv("MJ_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/engine/render/fixtures/" + name;
}

// The directory holding the sample assets, with a trailing '/'; added to the search paths.
inline const std::string& sampleAssets() {
    static std::unique_ptr<enginetest::TempDirectory> directory;
    static std::string path;
    if (!directory) {
        directory = std::make_unique<enginetest::TempDirectory>();
        path = directory->path() + "/";
        if (!engine::samples::writeSampleAssets(path)) ADD_FAILURE() << "cannot write the sample assets";
        engine::FileUtils::instance().addSearchPath(path);
    }
    return path;
}

// Runs body with stderr captured and returns what the log wrote.
template <class Body>
std::string capturedLog(Body&& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

}  // namespace rendertest
