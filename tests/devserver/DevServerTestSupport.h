// Shared fixture pieces of the devserver tests: temporary directories, a test configuration derived from
// the shipped devserver.conf, the cipher keys of the deployment file, and a spawned server.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "devserver/LoopbackClient.h"
#include "net/Cipher.h"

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

// The shipped devserver.conf with the given keys replaced or added (minimum password cost and free game
// server ports by default, so tests spend their time on the protocol and run side by side).
std::string testConfiguration(const std::map<std::string, std::string>& overrides = {});
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

// A devserver process on a free loopback port with its own database and configuration in directory.
class SpawnedServer {
public:
    explicit SpawnedServer(const TemporaryDirectory& directory,
                           const std::map<std::string, std::string>& overrides = {});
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
    ServerProcess m_process;
};

}  // namespace devserver::testing
