// The test CA under tls/: made with its modes, kept while valid, made anew when a file is missing or
// unreadable, when it is due within 7 days, or when it does not cover the listen address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "DevServerTestSupport.h"
#include "devserver/TestAuthority.h"

namespace devserver {
namespace {

// Drives ensureTestAuthority on a clock the tests supply, so expiry is reached by adding days to
// m_now instead of waiting. The fixture gives each test its own temporary directory, and ensure()
// wraps the calls that must succeed. A set is judged by its remade flag and by the PEM text it
// returns or leaves on disk, one call compared with the next, so the order of calls within a test
// matters.
constexpr int64_t kDay = 86400;

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask keeps the permission bits and drops the file type, so one helper serves the
    // directory and the files.
    return info.st_mode & 0777;
}

class TestAuthorityTest : public ::testing::Test {
protected:
    TestAuthorityFiles ensure(const std::string& address, int64_t at) {
        TestAuthorityFiles files;
        std::string error;
        EXPECT_TRUE(ensureTestAuthority(m_tls, address, at, files, error)) << error;
        return files;
    }

    testing::TemporaryDirectory m_directory;
    // Built from m_directory, so it must stay declared after it: members are initialised in order
    // of declaration.
    std::string m_tls = m_directory.file("tls");
    int64_t m_now = static_cast<int64_t>(std::time(nullptr));
};

TEST_F(TestAuthorityTest, MadeWithPrivateModesAndKeptWhileValid) {
    const TestAuthorityFiles made = ensure("127.0.0.1", m_now);
    EXPECT_TRUE(made.remade);
    EXPECT_EQ(modeOf(m_tls), 0700u);
    EXPECT_EQ(modeOf(made.caPath), 0644u);
    EXPECT_EQ(modeOf(made.certificatePath), 0644u);
    EXPECT_EQ(modeOf(made.keyPath), 0600u);
    EXPECT_EQ(made.caPath, m_tls + "/ca.pem");
    EXPECT_NE(made.keyPem.find("PRIVATE KEY"), std::string::npos);
    const std::string ca = testing::readFile(made.caPath);

    // Day 80 is kept while day 84, in the next test, is remade. With 6 days left at day 84, the
    // certificate runs for 90 days, so 10 are left here, above the limit of 7.
    const TestAuthorityFiles kept = ensure("127.0.0.1", m_now + 80 * kDay);
    EXPECT_FALSE(kept.remade);
    EXPECT_EQ(testing::readFile(kept.caPath), ca);
    EXPECT_EQ(kept.certificatePem, made.certificatePem);
}

TEST_F(TestAuthorityTest, RemadeWhenItCannotServe) {
    const struct {
        const char* name;
        void (*spoil)(const std::string& tls);
        const char* address;
        int64_t laterDays;
    } cases[] = {
        {"missing key", [](const std::string& tls) { std::remove((tls + "/server.key").c_str()); },
         "127.0.0.1", 0},
        {"garbage certificate",
         [](const std::string& tls) { testing::writeFile(tls + "/server.pem", "junk"); }, "127.0.0.1", 0},
        {"unreadable CA", [](const std::string& tls) { testing::writeFile(tls + "/ca.pem", ""); },
         "127.0.0.1", 0},
        {"certificate due in 6 days", [](const std::string&) {}, "127.0.0.1", 84},
        {"another address", [](const std::string&) {}, "127.0.0.2", 0},
        {"CA of another set",
         [](const std::string& tls) {
             TestAuthorityFiles other;
             std::string error;
             // A neighbouring set brings a CA that is well formed but did not issue the server
             // certificate in tls. A failed ASSERT leaves only this lambda, not the test.
             ASSERT_TRUE(ensureTestAuthority(tls + "-other", "127.0.0.1", std::time(nullptr), other, error));
             testing::writeFile(tls + "/ca.pem", testing::readFile(other.caPath));
         },
         "127.0.0.1", 0},
    };
    for (const auto& entry : cases) {
        const TestAuthorityFiles first = ensure("127.0.0.1", m_now);
        ensure("127.0.0.1", m_now);  // a valid set on disk, whichever case ran before
        entry.spoil(m_tls);
        const TestAuthorityFiles second = ensure(entry.address, m_now + entry.laterDays * kDay);
        EXPECT_TRUE(second.remade) << entry.name;
        EXPECT_NE(second.certificatePem, first.certificatePem) << entry.name;
        EXPECT_FALSE(ensure(entry.address, m_now + entry.laterDays * kDay).remade)
            << entry.name << ": now valid";
        // With its CA gone the set is remade by the next case's first call, so no case inherits a
        // certificate made for a later clock or for 127.0.0.2.
        std::remove((m_tls + "/ca.pem").c_str());
    }
}

TEST_F(TestAuthorityTest, CoversAnIpv6Address) {
    EXPECT_TRUE(ensure("::1", m_now).remade);
    EXPECT_FALSE(ensure("::1", m_now).remade);
    // The set on disk now covers ::1 alone, so going back to IPv4 remakes it.
    EXPECT_TRUE(ensure("127.0.0.1", m_now).remade);
}

TEST_F(TestAuthorityTest, RefusesANameForAnAddress) {
    TestAuthorityFiles files;
    std::string error;
    EXPECT_FALSE(ensureTestAuthority(m_tls, "localhost", m_now, files, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace devserver
