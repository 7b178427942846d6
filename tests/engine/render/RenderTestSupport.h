// Shared pieces of the render tests: fixture paths, the generated sample assets (written once per test
// program into a temporary directory that is on the search path) and capture of the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/render/sampler/SampleAssets.h"
#include "tests/support/HeadlessScene.h"

namespace rendertest {

inline std::string fixturePath(const std::string& name) {
    const char* root = std::getenv("MJ_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/engine/render/fixtures/" + name;
}

// The directory holding the sample assets, with a trailing '/'; added to the search paths.
inline const std::string& sampleAssets() {
    return testsupport::generatedDirectory(
        [](const std::string& path) { return engine::samples::writeSampleAssets(path); });
}

// Runs body with stderr captured and returns what the log wrote.
template <class Body>
std::string capturedLog(Body&& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

}  // namespace rendertest
