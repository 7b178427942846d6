// Temporary directories, configurations and the spawned server of the devserver tests.
#include "DevServerTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "devserver/TextCodec.h"
#include "net/DeploymentConfig.h"

#ifndef MJ_DEVSERVER_BINARY
#error "MJ_DEVSERVER_BINARY names the mahjong-devserver executable"
#endif

namespace devserver::testing {

// An unset and an empty variable both fall back to the tree fixed at build time.
std::string sourceDirectory() {
    const char* source = std::getenv("MJ_SOURCE_DIR");
    return source != nullptr && *source != '\0' ? source : MJ_TEST_SOURCE_TREE;
}

std::string deploymentPath() {
    return sourceDirectory() + "/" + net::DeploymentConfig::kRelativePath;
}

// The file is read once and later calls return the same object. The reference stays valid for the
// whole run, so fixtures may keep its address.
const net::CipherKeys& cipherKeys() {
    static net::CipherKeys keys;
    static bool loaded = false;
    if (!loaded) {
        net::DeploymentConfig config;
        std::string error;
        // The second step runs only if the first succeeded, so error describes the one that
        // failed.
        if (!config.load(deploymentPath(), error) || !net::CipherKeys::fromConfig(config, keys, error))
            throw std::runtime_error("cipher keys: " + error);
        // Set only after success: a call that threw leaves it false, and the next call tries
        // again.
        loaded = true;
    }
    return keys;
}

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "mj-devserver-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overload reports failure instead of throwing, which a destructor must not do.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string testConfiguration(const std::map<std::string, std::string>& overrides) {
    // Free ports for the game servers, so that tests run side by side; every test client comes from
    // 127.0.0.1, so the cap per address is raised beside the global one.
    std::map<std::string, std::string> values = {{"password_strength", "minimum"},
                                                 {"https_port", "0"},
                                                 {"head_images_dir", sourceDirectory() + "/devserver/heads"},
                                                 {"max_connections_per_address", "4096"},
                                                 {"server.1", "310, 8, 0, 1, 私人房一"},
                                                 {"server.2", "310, 8, 0, 2, 私人房二"}};
    // Overrides are merged before the shipped file is filtered, so their keys are dropped from it
    // too.
    for (const auto& [key, value] : overrides) values[key] = value;
    std::istringstream shipped(readFile(sourceDirectory() + "/devserver/devserver.conf"));
    std::string result;
    std::string line;
    while (std::getline(shipped, line)) {
        const size_t equals = line.find('=');
        // A match for '=' means the line is not empty, so line[0] exists. Comments and lines
        // without '=' pass through unchanged.
        if (equals != std::string::npos && line[0] != '#') {
            // Trailing blanks are cut so that "https_port = 1" yields the key "https_port" and
            // matches the map.
            std::string key = line.substr(0, equals);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            if (values.count(key) != 0) continue;
        }
        result += line + "\n";
    }
    // Replaced keys are written once, at the end. An override with an empty value removes its key:
    // the shipped line is gone and none takes its place.
    for (const auto& [key, value] : values) {
        if (!value.empty()) result += key + " = " + value + "\n";
    }
    return result;
}

// The configuration is written once, here, so every later start() reads the same file.
SpawnedServer::SpawnedServer(const TemporaryDirectory& directory,
                             const std::map<std::string, std::string>& overrides)
    : m_configPath(directory.file("devserver.conf")),
      m_databasePath(directory.file("data/devserver.db")),
      m_logPath(directory.file("server.log")) {
    writeFile(m_configPath, testConfiguration(overrides));
}

// Nothing clears the list, so these options also apply to each start after the next.
void SpawnedServer::addArguments(const std::vector<std::string>& arguments) {
    m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
}

// Paths stay the same across restarts, so a restarted server finds its old database. Login port 0
// asks for a free port, so read port() again after every start.
bool SpawnedServer::start() {
    std::vector<std::string> arguments = {"--config",    m_configPath,   "--deployment", deploymentPath(),
                                          "--db",        m_databasePath, "--login-port", "0",
                                          "--log-level", "info"};
    arguments.insert(arguments.end(), m_arguments.begin(), m_arguments.end());
    return m_process.start(MJ_DEVSERVER_BINARY, arguments, m_logPath);
}

std::string gb(const std::string& utf8) {
    std::string out;
    // A failed conversion marks the test as failed but does not stop it; the caller still gets
    // out.
    EXPECT_TRUE(utf8ToGb18030(utf8, out)) << "not UTF-8";
    return out;
}

}  // namespace devserver::testing
