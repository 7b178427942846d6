// Shared fixture pieces of the devserver tests: temporary directories, a test configuration derived from
// the shipped devserver.conf, the cipher keys of the deployment file, a spawned server and the fixture that
// starts one, and the readers of received records.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "devserver/LoopbackClient.h"
#include "net/Cipher.h"
#include "net/WireRecord.h"

namespace devserver::testing {

// The source tree (MJ_SOURCE_DIR, set by the test runner).
std::string sourceDirectory();
std::string deploymentPath();
// The deployment's cipher keys; aborts the test binary when they cannot be loaded.
const net::CipherKeys& cipherKeys();

// A fresh directory under the system's temporary directory, removed with its content on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The shipped devserver.conf with the given keys replaced or added (minimum password cost, free game server
// ports and a cap per address as high as the global one by default, so tests spend their time on the
// protocol and run side by side).
std::string testConfiguration(const std::map<std::string, std::string>& overrides = {});
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

// A devserver process on a free loopback port with its own database and configuration in directory.
class SpawnedServer {
public:
    explicit SpawnedServer(const TemporaryDirectory& directory,
                           const std::map<std::string, std::string>& overrides = {});
    // Command-line options for the next start, after the test's own.
    void addArguments(const std::vector<std::string>& arguments);
    // Starts (or restarts on the same database); false when it did not come up.
    bool start();
    int stop(int signal = 15) { return m_process.stop(signal); }
    uint16_t port() const { return m_process.loginPort(); }
    const ServerProcess& process() const { return m_process; }
    std::string log() const { return readFile(m_logPath); }
    // Where the server keeps its database (tests fill it while the server is stopped).
    const std::string& databasePath() const { return m_databasePath; }

private:
    std::string m_configPath;
    std::string m_databasePath;
    std::string m_logPath;
    std::vector<std::string> m_arguments;
    ServerProcess m_process;
};

// A test with a spawned server of its own, started in SetUp (the test fails when it does not come up).
class SpawnedServerTest : public ::testing::Test {
protected:
    explicit SpawnedServerTest(const std::map<std::string, std::string>& overrides = {})
        : m_server(m_directory, overrides) {}
    void SetUp() override { ASSERT_TRUE(m_server.start()) << m_server.log(); }

    TemporaryDirectory m_directory;
    SpawnedServer m_server;
};

// The record at the head of a received payload, read as the servers read theirs; a payload shorter than
// the record fails the test and reads as zeros.
template <typename Record>
Record recordOf(const ReceivedPacket& packet) {
    const auto record = net::readRecord<Record>(
        packet.payload.data(), static_cast<long>(packet.payload.size()), net::SizeRule::AtLeast);
    EXPECT_TRUE(record.has_value()) << "payload of " << packet.payload.size() << " bytes, record of "
                                    << sizeof(Record);
    return record.value_or(Record{});
}

// Packed record fields may be misaligned: tests compare copies, never references to them.
template <typename T>
T copy(T value) {
    return value;
}

// The GB18030 form of a UTF-8 text, as the servers send and the client's records carry.
std::string gb(const std::string& utf8);

}  // namespace devserver::testing
