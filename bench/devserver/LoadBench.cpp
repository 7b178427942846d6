// Whole-process load benchmark of mahjong-devserver over loopback, with the shipped settings unless a
// scenario names a change, and one well-behaved client timed in the same run beside the load:
//   workers   bursts of 200 logons (the shipped Argon2id cost) with 1, 2 and 4 password workers: logons
//             per second beside the bare libsodium rate on as many threads, and the chat round trips of a
//             seated client during each burst beside the same client without a burst;
//   thousand  1,000 clients logging on and sitting down at once: how many are served and how fast, and
//             the well-behaved client's review question, seat action and chat round trips meanwhile;
//   slow      300 connections sending one byte a second (reconnecting when closed) and 2,000 idle ones:
//             the well-behaved client's logon times meanwhile, beside its logon times before.
// Clients come from many addresses of 127.0.0.0/8, at most 8 to an address, as many people would.
// Usage: bench_devserver_load [workers] [thousand] [slow] (all by default). Exits with 1 when an input is
// missing (binary, settings, keys) or a scenario cannot be set up; the figures go to stdout.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/LoopbackClient.h"
#include "devserver/PasswordHasher.h"
#include "engine/ByteOrder.h"
#include "net/Cipher.h"
#include "net/DeploymentConfig.h"
#include "plaza/CMD_LogonServer.h"
#include "server/CMD_GameServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using devserver::LoopbackClient;
using devserver::ReceivedPacket;

// One password serves all accounts here: registration, logon on the login and game servers, and
// the hash in bareVerifyRate. An account registered by registerAccounts can therefore log on in
// the measured run, and both sides of the rate comparison check the same input.
const std::string kPassword = "e14fcd72fc01736928c70c08a0328de5";
// Limit handed to LoopbackClient for one receive of the prober. In logon and untilGame it starts
// again with each packet, so an exchange with many packets may take longer than this in all.
constexpr int kWait = 10000;
// Used by Swarm: members 0 to 7 share one address, 8 to 15 the next, so 1,000 clients come from
// 125 addresses.
constexpr int kPerAddress = 8;
// Has two readings: as table and chair of a sit-down request it asks for any seat, and as the
// table in a user status it means the user is not seated.
constexpr uint16_t kNone = 0xFFFF;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Source address of a client group: 127.G1.G2.G3, away from 127.0.0.1.
std::string groupAddress(int group) {
    return "127." + std::to_string(10 + group / 62500) + "." + std::to_string(group / 250 % 250) + "." +
           std::to_string(group % 250 + 1);
}

// Collects times in milliseconds and keeps them all, so that exact quantiles can be taken at the
// end. It has no lock: each instance here is filled by one thread and read after that thread's
// work is done.
class Samples {
public:
    void add(double value) { m_values.push_back(value); }
    void append(const Samples& other) {
        m_values.insert(m_values.end(), other.m_values.begin(), other.m_values.end());
    }
    size_t count() const { return m_values.size(); }
    // Sorts a copy, so the stored order stays as it was, and picks a real sample without
    // interpolating. With 200 values, 0.5 takes index 100 and 0.99 index 198; 1.0 would give 200
    // and is held to 199, the largest. No samples give 0.
    double quantile(double q) const {
        if (m_values.empty()) return 0;
        std::vector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        const size_t index =
            std::min(sorted.size() - 1, static_cast<size_t>(q * static_cast<double>(sorted.size())));
        return sorted[index];
    }
    std::string text() const {
        char line[160];
        std::snprintf(line, sizeof line, "n=%zu median %.2f ms, p99 %.2f ms, max %.2f ms", count(),
                      quantile(0.5), quantile(0.99), quantile(1.0));
        return line;
    }

private:
    std::vector<double> m_values;
};

// The benchmark's inputs, its temporary directory and the servers it starts.
class Setup {
public:
    // Reads and checks all inputs before anything is started, and creates the temporary directory
    // last. A load that returns false therefore leaves no directory behind, and m_directory stays
    // empty, which the destructor relies on.
    bool load(std::string& error) {
        m_deployment = std::string(MJ_BENCH_SOURCE_TREE) + "/" + net::DeploymentConfig::kRelativePath;
        net::DeploymentConfig settings;
        if (!settings.load(m_deployment, error) || !net::CipherKeys::fromConfig(settings, m_keys, error))
            return false;
        std::ifstream shipped(std::string(MJ_BENCH_SOURCE_TREE) + "/devserver/devserver.conf");
        if (!shipped) {
            error = "devserver/devserver.conf is missing";
            return false;
        }
        std::ostringstream text;
        text << shipped.rdbuf();
        m_shipped = text.str();
        if (!std::filesystem::exists(MJ_DEVSERVER_BINARY)) {
            error = std::string(MJ_DEVSERVER_BINARY) + " is missing";
            return false;
        }
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/mj-devserver-load-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            error = "no temporary directory";
            return false;
        }
        m_directory = pattern;
        return true;
    }
    // MJ_BENCH_KEEP=1 keeps the directory (settings, databases, server logs) for a look afterwards.
    ~Setup() {
        // The destructor has to run for the clean-up to happen, which is why main leaves by return
        // after a failed scenario. An empty m_directory means load did not get as far as creating
        // one, and nothing is removed.
        const char* keep = std::getenv("MJ_BENCH_KEEP");
        if (keep != nullptr && *keep == '1')
            std::fprintf(stderr, "kept %s\n", m_directory.c_str());
        else if (!m_directory.empty())
            std::filesystem::remove_all(m_directory);
    }

    const net::CipherKeys& keys() const { return m_keys; }

    // The shipped settings with the game servers on free ports and the given keys replaced.
    std::string config(const std::map<std::string, std::string>& overrides) const {
        // Copies the shipped text line by line, drops the lines whose key is overridden and
        // appends the overrides at the end, so an overridden key stands in the result once.
        // Overriding password_workers with 8 removes the shipped line and ends the text with
        // "password_workers = 8". A key the shipped file lacks is simply added.
        std::istringstream shipped(m_shipped);
        std::string result;
        for (std::string line; std::getline(shipped, line);) {
            const size_t equals = line.find('=');
            // Comments and lines without an equals sign get an empty key and are copied unchanged.
            // The search for the equals sign comes first, so line[0] is not read on an empty line.
            std::string key = equals == std::string::npos || line[0] == '#' ? "" : line.substr(0, equals);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            if (!key.empty() && overrides.count(key) != 0) continue;
            // Runs after the override check, so a server line given as an override keeps the port
            // it names.
            if (key.rfind("server.", 0) == 0) {
                // server.<id> = kind, type, port, sort, name: the port becomes 0.
                std::vector<std::string> fields;
                std::string value = line.substr(equals + 1);
                // Cuts off four fields and leaves the rest in value, so a name with commas
                // survives. "server.1 = a, 2, 9001, 4, Room" yields " a", " 2", " 9001" and " 4"
                // with " Room" left over, and is written back as "server.1 = a, 2, 0, 4, Room".
                for (int i = 0; i < 4; ++i) {
                    const size_t comma = value.find(',');
                    fields.push_back(value.substr(0, comma));
                    value = value.substr(comma + 1);
                }
                line = key + " =" + fields[0] + "," + fields[1] + ", 0," + fields[3] + "," + value;
            }
            result += line + "\n";
        }
        for (const auto& [key, value] : overrides) result += key + " = " + value + "\n";
        return result;
    }

    bool start(devserver::ServerProcess& server, const std::map<std::string, std::string>& overrides,
               const std::string& database) {
        // The counter gives each start its own settings and log file, so later starts do not
        // overwrite earlier ones. The database name comes from the caller instead: a second start
        // with the same name finds the accounts registered before.
        const std::string path = m_directory + "/devserver-" + std::to_string(++m_runs) + ".conf";
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before the server process is started with its path.
        std::ofstream(path) << config(overrides);
        // The login port is passed as 0, so callers must ask server.loginPort() for the real one
        // after a successful start.
        return server.start(MJ_DEVSERVER_BINARY,
                            {"--config", path, "--deployment", m_deployment, "--db",
                             m_directory + "/" + database, "--login-port", "0", "--log-level", "warn"},
                            m_directory + "/server-" + std::to_string(m_runs) + ".log");
    }

private:
    // Swarm, Prober and Attack keep references to these keys, so the Setup has to outlive them;
    // main creates it before any scenario runs.
    net::CipherKeys m_keys;
    std::string m_deployment;
    // The text of the shipped settings as read once by load; config works through it again for
    // each start.
    std::string m_shipped;
    std::string m_directory;
    int m_runs = 0;
};

// Many clients on one poll(): each logs on (registering when the account is new) and, when asked, goes on
// to a game server (the servers of the list in turn), logs on there and sits down.
class Swarm {
public:
    // The outcome of one run. served and failed add up to the number of clients, and the two
    // sample sets hold times of served clients alone.
    struct Result {
        int served = 0;
        // All clients that are not Done at the end, including those merely unfinished when the
        // time ran out. The latter have no entry in failures, so the counts there can add up to
        // less than this.
        int failed = 0;
        std::string failures;  // "stage: reason xN, ..."
        double seconds = 0;
        Samples logon;  // from connect to the marquee
        Samples seat;   // from connect to the own seated status
    };

    // firstGroup sets where the addresses of this swarm begin, which lets swarms and other
    // connection groups use separate address ranges.
    Swarm(const net::CipherKeys& keys, uint16_t loginPort, int firstGroup)
        : m_keys(keys), m_loginPort(loginPort), m_firstGroup(firstGroup) {}

    // Starts all connections without blocking, then serves them from one poll loop until each
    // client is done or failed or the time is up, and lastly sums up and closes what is still
    // open. The calling thread does all the work, so callers that want to measure something beside
    // it run this on a thread of its own.
    Result run(int count, const std::string& prefix, bool sitDown, int timeoutMilliseconds) {
        // Sized once and not changed afterwards, because polled holds pointers to the elements.
        std::vector<Member> members(static_cast<size_t>(count));
        const auto started = Clock::now();
        for (int i = 0; i < count; ++i) {
            Member& member = members[static_cast<size_t>(i)];
            member.index = i;
            member.account = prefix + std::to_string(i);
            member.address = groupAddress(m_firstGroup + i / kPerAddress);
            // Set here and not again for the game connection, so the seat time covers the login
            // server, the second connect and the game logon together.
            member.started = Clock::now();
            connect(member, m_loginPort, Stage::LoginConnecting);
        }
        Result result;
        std::vector<pollfd> descriptors;
        std::vector<Member*> polled;
        // The time limit is checked between rounds, and a poll lasts at most 100 ms, so a run ends
        // soon after the limit even when nothing arrives.
        while (millisecondsSince(started) < timeoutMilliseconds) {
            descriptors.clear();
            polled.clear();
            int waiting = 0;
            for (Member& member : members) {
                // Clients that failed, or that finished a logon without a seat, have no descriptor
                // left and drop out of the poll.
                if (member.stage == Stage::Failed || member.descriptor < 0) continue;
                // Seated clients are still polled so that they answer probes and keep their seats,
                // but they do not keep the loop going.
                if (member.stage != Stage::Done) ++waiting;
                // A non-blocking connect reports its end as writability. Otherwise POLLOUT is
                // asked for just when bytes are waiting: an idle socket is nearly always writable,
                // and poll would return at once each time and burn processor time the server
                // needs.
                short events = POLLIN;
                if (member.stage == Stage::LoginConnecting || member.stage == Stage::GameConnecting ||
                    !member.output.empty())
                    events |= POLLOUT;
                // descriptors and polled are filled side by side, so index k names the same client
                // in both.
                descriptors.push_back({member.descriptor, events, 0});
                polled.push_back(&member);
            }
            if (waiting == 0) break;
            if (::poll(descriptors.data(), descriptors.size(), 100) < 0 && errno != EINTR) break;
            // serve may close or replace the descriptor of the client it is given, but it touches
            // no other client, so the remaining entries of this round still match.
            for (size_t k = 0; k < descriptors.size(); ++k) {
                if (descriptors[k].revents != 0) serve(*polled[k], descriptors[k].revents, sitDown);
            }
        }
        // Taken before the sockets are closed, so closing does not count towards the rate.
        result.seconds = millisecondsSince(started) / 1000.0;
        for (const auto& [reason, times] : m_failures)
            result.failures += (result.failures.empty() ? "" : ", ") + reason + " x" + std::to_string(times);
        for (Member& member : members) {
            if (member.stage == Stage::Done) {
                ++result.served;
                result.logon.add(member.loggedOn);
                if (sitDown) result.seat.add(member.seated);
            } else {
                ++result.failed;
            }
            if (member.descriptor >= 0) ::close(member.descriptor);
        }
        return result;
    }

private:
    // The path is LoginConnecting, LoggingOn, then Done when no seat is wanted, else
    // GameConnecting, GameLogon, Done. Failed can follow any of them, even Done when a seated
    // client loses its connection.
    enum class Stage { LoginConnecting, LoggingOn, GameConnecting, GameLogon, Done, Failed };
    struct Member {
        int index = 0;
        int descriptor = -1;
        Stage stage = Stage::LoginConnecting;
        // Belongs to one connection; connect makes a new one when the client moves on to its game
        // server.
        std::unique_ptr<net::PacketCipher> cipher;
        // Received bytes not yet taken as packets; an incomplete packet waits here for the next
        // read.
        std::vector<unsigned char> input;
        // Enciphered bytes the kernel has not accepted yet. While it is not empty, run asks poll
        // for writability.
        std::vector<unsigned char> output;
        std::string account;
        std::string address;
        uint32_t userId = 0;
        // Ports in the order the login server listed them; they must have arrived before the
        // marquee, which triggers the choice.
        std::vector<uint16_t> gamePorts;
        Clock::time_point started;
        double loggedOn = 0;
        double seated = 0;
    };

    // Used for both connections of a client. The old socket, its buffers and its cipher are
    // dropped first, so nothing left from the login server is read or sent on the game connection.
    void connect(Member& member, uint16_t port, Stage stage) {
        if (member.descriptor >= 0) ::close(member.descriptor);
        member.input.clear();
        member.output.clear();
        member.cipher = std::make_unique<net::PacketCipher>(net::CipherRole::Client, &m_keys);
        member.stage = stage;
        member.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The source port stays 0, so the kernel picks one; the bind serves to give the client its
        // own address.
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, member.address.c_str(), &source.sin_addr);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without TCP_NODELAY the small packets could be held back until earlier ones are
        // acknowledged, which would show up in the measured times.
        const int one = 1;
        // EINPROGRESS is the normal answer of a non-blocking connect; serve learns the real
        // outcome later. A connect that succeeds at once takes the same way, because its socket is
        // reported writable in the next poll.
        if (member.descriptor < 0 ||
            ::setsockopt(member.descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
            ::bind(member.descriptor, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
            (::connect(member.descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
             errno != EINPROGRESS))
            fail(member, "cannot connect");
    }

    // Counts the failure under the stage the client was in, so the count has to come before the
    // stage is overwritten; a key reads like "login: closed by the server". A second call for the
    // same client adds no count.
    void fail(Member& member, const char* reason) {
        if (member.stage != Stage::Failed) ++m_failures[std::string(stageName(member.stage)) + ": " + reason];
        member.stage = Stage::Failed;
        if (member.descriptor >= 0) ::close(member.descriptor);
        member.descriptor = -1;
    }

    // Enciphers at once and appends, so the bytes leave in the order in which the packets were
    // enciphered. Nothing is sent here: the loop at the end of serve does that, in the same call
    // for replies queued by handle.
    void queue(Member& member, uint16_t mainCommand, uint16_t subCommand, const void* data, int size) {
        const auto packet = devserver::encipherPacket(*member.cipher, mainCommand, subCommand, data, size);
        member.output.insert(member.output.end(), packet.begin(), packet.end());
    }

    // Works in a fixed order: finish a pending connect, read and handle packets, then send.
    // Requests queued by the first two steps thus go out without another poll round.
    void serve(Member& member, short revents, bool sitDown) {
        if (member.stage == Stage::LoginConnecting || member.stage == Stage::GameConnecting) {
            // Poll reports a refused connect as an event as well; SO_ERROR tells the two apart,
            // with 0 for an established connection.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(member.descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) return fail(member, "connect failed");
            if (member.stage == Stage::LoginConnecting) {
                member.stage = Stage::LoggingOn;
                const auto logon = devserver::makeLogonRequest(member.account, kPassword);
                queue(member, MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(),
                      static_cast<int>(logon.size()));
            } else {
                member.stage = Stage::GameLogon;
                // The logon and the sit-down request are queued together without waiting for the
                // logon's answer, since TCP delivers them in this order. The structure starts
                // zeroed and the copy leaves out the last byte, so the password stays terminated.
                CMD_GR_LogonUserID logon{};
                logon.dwUserID = member.userId;
                std::strncpy(logon.szPassword, kPassword.c_str(), sizeof logon.szPassword - 1);
                logon.wKindID = 310;
                queue(member, MDM_GR_LOGON, SUB_GR_LOGON_USERID, &logon, sizeof logon);
                CMD_GR_UserSitDown sit{};
                sit.wTableID = kNone;
                sit.wChairID = kNone;
                queue(member, MDM_GR_USER, SUB_GR_USER_SITDOWN, &sit, sizeof sit);
            }
        }
        if ((revents & POLLIN) != 0) {
            // One read per round is enough: poll reports the socket again while more is waiting,
            // and a busy client cannot hold up the others.
            unsigned char buffer[16384];
            const ssize_t received = ::recv(member.descriptor, buffer, sizeof buffer, 0);
            if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR))
                return fail(member, "closed by the server");
            if (received > 0) member.input.insert(member.input.end(), buffer, buffer + received);
            // One read can bring several packets or part of one. The loop takes packets until
            // takePacket returns 0, which leaves the rest in input, or a negative value, which
            // ends the client as broken. When handle returns false the socket was closed or
            // replaced, and serve must leave at once, because revents belongs to the old one.
            ReceivedPacket packet;
            int taken = 0;
            while (member.descriptor >= 0 &&
                   (taken = devserver::takePacket(member.input, *member.cipher, packet)) > 0)
                if (!handle(member, packet, sitDown)) return;
            if (taken < 0) return fail(member, "broken packet");
        }
        while (!member.output.empty() && member.descriptor >= 0) {
            // send may accept part of the bytes; the rest stays in output. When the socket takes
            // no more, the loop stops and run waits for writability. MSG_NOSIGNAL turns a
            // connection closed by the server into an error return where SIGPIPE would end the
            // whole benchmark.
            const ssize_t sent =
                ::send(member.descriptor, member.output.data(), member.output.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                if (sent < 0 && (errno == EAGAIN || errno == EINTR)) break;
                return fail(member, "send failed");
            }
            member.output.erase(member.output.begin(), member.output.begin() + sent);
        }
    }

    // False when the member's connection changed or ended.
    bool handle(Member& member, const ReceivedPacket& packet, bool sitDown) {
        // On the login server four packets matter: a refusal, the success with the user id, the
        // server list, and the marquee, which is taken as the end of the logon. Others are
        // skipped.
        if (member.stage == Stage::LoggingOn) {
            if (packet.mainCommand == MDM_GP_LOGON && packet.subCommand == SUB_GP_LOGON_FAILURE) {
                // Code 1 is taken to mean that the account does not exist yet, and the client
                // registers on the same connection and keeps waiting for success. Its logon time
                // then includes the registration. Any other code ends the client.
                if (packet.payload.size() >= 4 && engine::loadLE<int32_t>(packet.payload.data()) == 1) {
                    const auto request =
                        devserver::makeRegisterRequest(member.account, kPassword, member.account);
                    queue(member, MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                          static_cast<int>(request.size()));
                    return true;
                }
                fail(member, "logon refused");
                return false;
            }
            if (packet.mainCommand == MDM_GP_LOGON && packet.subCommand == SUB_GP_LOGON_SUCCESS &&
                packet.payload.size() >= sizeof(CMD_GP_LogonSuccess)) {
                // Copied out of the byte buffer, which need not be aligned for the structure; the
                // size was checked in the condition above.
                CMD_GP_LogonSuccess success{};
                std::memcpy(&success, packet.payload.data(), sizeof success);
                member.userId = success.dwUserID;
            } else if (packet.mainCommand == MDM_GP_SERVER_LIST && packet.subCommand == SUB_GP_LIST_SERVER) {
                // The payload is an array of entries without a count. The condition asks for a
                // whole entry, so trailing bytes shorter than one are ignored.
                for (size_t at = 0; at + sizeof(tagGameServer) <= packet.payload.size();
                     at += sizeof(tagGameServer)) {
                    tagGameServer server{};
                    std::memcpy(&server, packet.payload.data() + at, sizeof server);
                    // The braces make a copy of the port first, as push_back takes a reference and
                    // the field may lie unaligned in the wire structure.
                    member.gamePorts.push_back(uint16_t{server.wServerPort});
                }
            } else if (packet.mainCommand == MDM_GP_LOGON && packet.subCommand == SUB_GP_PAOMADENG) {
                member.loggedOn = millisecondsSince(member.started);
                if (!sitDown) {
                    // The stage is set before the descriptor goes, so a client without a seat
                    // counts as served although its connection is closed.
                    member.stage = Stage::Done;
                    ::close(member.descriptor);
                    member.descriptor = -1;
                    return false;
                }
                if (member.gamePorts.empty()) {
                    fail(member, "no game server listed");
                    return false;
                }
                // Spreads the clients evenly by index: with two servers listed, client 5 goes to
                // the second (5 % 2 is 1), and 1,000 clients split into 500 and 500.
                const uint16_t port =
                    member.gamePorts[static_cast<size_t>(member.index) % member.gamePorts.size()];
                connect(member, port, Stage::GameConnecting);
                return false;
            }
            return true;
        }
        // On a game server: probes are echoed; the own status at a table ends the member's work.
        if (packet.mainCommand == 0) {
            // Comes before the stage check below, so that clients already seated answer probes
            // too.
            queue(member, 0, 1, packet.payload.data(), static_cast<int>(packet.payload.size()));
            return true;
        }
        // A seated client has its result; later statuses or refusals must not change it.
        if (member.stage != Stage::GameLogon) return true;
        if ((packet.mainCommand == MDM_GR_LOGON && packet.subCommand == SUB_GR_LOGON_FAILURE) ||
            (packet.mainCommand == MDM_GR_USER && packet.subCommand == SUB_GR_REQUEST_FAILURE)) {
            fail(member, "game logon or seat refused");
            return false;
        }
        if (packet.mainCommand == MDM_GR_USER && packet.subCommand == SUB_GR_USER_STATUS &&
            packet.payload.size() >= sizeof(CMD_GR_UserStatus)) {
            // The server also reports other users, so the id must match. An own status without a
            // table can come before the seat and does not count.
            CMD_GR_UserStatus status{};
            std::memcpy(&status, packet.payload.data(), sizeof status);
            if (status.dwUserID == member.userId && status.UserStatus.wTableID != kNone) {
                member.seated = millisecondsSince(member.started);
                member.stage = Stage::Done;  // stays connected and answers probes until the run ends
            }
        }
        return true;
    }

    // Names for the failure counts. "seated" appears when a client is lost after it had its seat.
    static const char* stageName(Stage stage) {
        switch (stage) {
            case Stage::LoginConnecting:
                return "login connect";
            case Stage::LoggingOn:
                return "login";
            case Stage::GameConnecting:
                return "game connect";
            case Stage::GameLogon:
                return "game";
            case Stage::Done:
                return "seated";
            case Stage::Failed:
                break;
        }
        return "failed";
    }

    const net::CipherKeys& m_keys;
    uint16_t m_loginPort;
    int m_firstGroup;
    // Adds up over all runs of one Swarm; each Swarm here is used for a single run, so its text
    // covers that run.
    std::map<std::string, int> m_failures;
};

// The well-behaved client: one login connection for review questions, one game connection with a seat.
class Prober {
public:
    // A Prober blocks in its calls and belongs to one thread at a time. setUp must succeed before
    // the round trips are used, since they need both connections, the seat and the user id. The
    // timing methods return milliseconds, or -1 when a send or an answer fails.
    explicit Prober(const net::CipherKeys& keys) : m_keys(keys), m_login(keys), m_game(keys) {}

    bool setUp(uint16_t loginPort, const std::string& account) {
        m_loginPort = loginPort;
        m_account = account;
        std::vector<uint16_t> ports;
        // The order matters: logon fills m_userId and ports, and the game connection then uses the
        // first port listed.
        if (!m_login.connect(loginPort, 0, "127.0.0.1") || logon(m_login, &ports) < 0 || ports.empty() ||
            !m_game.connect(ports[0], 0, "127.0.0.1"))
            return false;
        CMD_GR_LogonUserID request{};
        request.dwUserID = m_userId;
        std::strncpy(request.szPassword, kPassword.c_str(), sizeof request.szPassword - 1);
        request.wKindID = 310;
        m_game.send(MDM_GR_LOGON, SUB_GR_LOGON_USERID, &request, sizeof request);
        // The first sit-down also serves as the wait for the game logon: untilGame skips the
        // packets before it, and the own status with a table shows that both requests went
        // through.
        return seatRoundTrip() >= 0;
    }

    // A fresh login connection from 127.0.0.1 up to the marquee of the logon burst; ms, or -1.
    double logonTime() {
        // Uses a connection of its own and leaves the two from setUp alone. The clock starts
        // before the connect, so waiting to be accepted counts too.
        LoopbackClient client(m_keys);
        const auto started = Clock::now();
        if (!client.connect(m_loginPort, 0, "127.0.0.1")) return -1;
        return logon(client, nullptr) < 0 ? -1 : millisecondsSince(started);
    }

    double reviewRoundTrip() {
        const auto started = Clock::now();
        // The question has no payload, and its answer carries the same command pair, so the time
        // covers one exchange on the login connection that setUp left open.
        if (!m_login.send(MDM_GP_LOGON, SUB_MB_IOS_SHENHE)) return -1;
        return m_login.receiveUntil(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, kWait) ? millisecondsSince(started) : -1;
    }

    double chatRoundTrip() {
        // The structure starts zeroed, so a terminator follows the copied text; wChatLength is 11
        // here and does not count it.
        CMD_GR_C_UserChat chat{};
        const std::string text = "still here?";
        chat.wChatLength = static_cast<uint16_t>(text.size());
        std::memcpy(chat.szChatString, text.data(), text.size());
        const auto started = Clock::now();
        if (!m_game.send(MDM_GF_FRAME, SUB_GF_USER_CHAT, &chat, sizeof chat)) return -1;
        return untilGame([this](const ReceivedPacket& packet) {
            // Other users' chat may arrive on the same connection, so the relay must carry the own
            // id. A relay is shorter than the full structure: the head has to be there, the copy
            // is limited to the smaller of the two sizes, and the rest stays zero.
            if (packet.mainCommand != MDM_GR_USER || packet.subCommand != SUB_GR_USER_CHAT ||
                packet.payload.size() < size_t(USER_CHAT_HEAD))
                return false;
            // The relay stops after the text's terminator.
            CMD_GR_S_UserChat relayed{};
            std::memcpy(&relayed, packet.payload.data(), std::min(packet.payload.size(), sizeof relayed));
            return relayed.dwSendUserID == m_userId;
        })
                   ? millisecondsSince(started)
                   : -1;
    }

    // A sit-down with any seat: seated already, the server answers with the own status.
    double seatRoundTrip() {
        CMD_GR_UserSitDown sit{};
        sit.wTableID = kNone;
        sit.wChairID = kNone;
        const auto started = Clock::now();
        if (!m_game.send(MDM_GR_USER, SUB_GR_USER_SITDOWN, &sit, sizeof sit)) return -1;
        return untilGame([this](const ReceivedPacket& packet) {
            // Statuses of other users sitting down arrive here too, many of them while a crowd is
            // being seated; they are skipped, and the time spent reading them is part of the
            // result.
            if (packet.mainCommand != MDM_GR_USER || packet.subCommand != SUB_GR_USER_STATUS ||
                packet.payload.size() < sizeof(CMD_GR_UserStatus))
                return false;
            CMD_GR_UserStatus status{};
            std::memcpy(&status, packet.payload.data(), sizeof status);
            return status.dwUserID == m_userId && status.UserStatus.wTableID != kNone;
        })
                   ? millisecondsSince(started)
                   : -1;
    }

private:
    // Logs on (registering a new account) up to the marquee; the user id, or -1.
    int64_t logon(LoopbackClient& client, std::vector<uint16_t>* ports) {
        // The blocking counterpart of the login stage in Swarm::handle, with the same handling of
        // code 1. ports may be null when the caller wants just the time. A failed send is not
        // looked at here; the missing answer then ends the loop with -1.
        const auto request = devserver::makeLogonRequest(m_account, kPassword);
        client.send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, request.data(), static_cast<int>(request.size()));
        for (;;) {
            auto packet = client.receive(kWait);
            if (!packet) return -1;
            if (packet->mainCommand == MDM_GP_LOGON && packet->subCommand == SUB_GP_LOGON_FAILURE) {
                if (packet->payload.size() < 4 || engine::loadLE<int32_t>(packet->payload.data()) != 1)
                    return -1;
                const auto registration = devserver::makeRegisterRequest(m_account, kPassword, m_account);
                client.send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, registration.data(),
                            static_cast<int>(registration.size()));
            } else if (packet->mainCommand == MDM_GP_LOGON && packet->subCommand == SUB_GP_LOGON_SUCCESS &&
                       packet->payload.size() >= sizeof(CMD_GP_LogonSuccess)) {
                CMD_GP_LogonSuccess success{};
                std::memcpy(&success, packet->payload.data(), sizeof success);
                m_userId = success.dwUserID;
            } else if (packet->mainCommand == MDM_GP_SERVER_LIST &&
                       packet->subCommand == SUB_GP_LIST_SERVER && ports != nullptr) {
                for (size_t at = 0; at + sizeof(tagGameServer) <= packet->payload.size();
                     at += sizeof(tagGameServer)) {
                    tagGameServer server{};
                    std::memcpy(&server, packet->payload.data() + at, sizeof server);
                    ports->push_back(uint16_t{server.wServerPort});
                }
            } else if (packet->mainCommand == MDM_GP_LOGON && packet->subCommand == SUB_GP_PAOMADENG) {
                // The wide signed return type keeps -1 apart from all 32-bit user ids.
                return m_userId;
            }
        }
    }

    // Reads the game connection until match accepts a packet and answers probes on the way, so
    // probes are answered while one of the round trips is waiting. False means that no packet came
    // within one kWait.
    template <typename Match>
    bool untilGame(const Match& match) {
        for (;;) {
            auto packet = m_game.receive(kWait);
            if (!packet) return false;
            if (packet->mainCommand == 0) {
                m_game.send(0, 1, packet->payload.data(), static_cast<int>(packet->payload.size()));
                continue;
            }
            if (match(*packet)) return true;
        }
    }

    const net::CipherKeys& m_keys;
    LoopbackClient m_login;
    LoopbackClient m_game;
    uint16_t m_loginPort = 0;
    std::string m_account;
    uint32_t m_userId = 0;
};

// Verifications per second of libsodium alone on threads threads, at the shipped cost.
double bareVerifyRate(int threads, int perThread) {
    // The hash is made once before the clock starts, so verifications alone are timed. With 4
    // threads and 40 each, 160 verifications in 8 seconds give 20 a second. The threads share the
    // one const hasher.
    const devserver::PasswordHasher hasher(devserver::PasswordStrength::Standard);
    std::string hash;
    if (!hasher.hash(kPassword, hash)) return 0;
    const auto started = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) hasher.verify(hash, kPassword);
        });
    for (std::thread& thread : pool) thread.join();
    return threads * perThread / (millisecondsSince(started) / 1000.0);
}

// Returns false so that a scenario can report and leave in one statement.
bool fail(const char* what) {
    std::fprintf(stderr, "bench_devserver_load: %s\n", what);
    return false;
}

// Registers count accounts prefix<i> and the prober's account in database, with many workers so the set-up
// is quick; the hashes are of the shipped cost all the same.
bool registerAccounts(Setup& setup, const std::string& database, int count, const std::string& prefix) {
    devserver::ServerProcess server;
    if (!setup.start(server, {{"password_workers", "8"}}, database))
        return fail("the devserver did not start");
    // Counts its addresses from group 40000, away from the measured swarms, which start at group
    // 0.
    Swarm swarm(setup.keys(), server.loginPort(), 40000);
    // No seats are wanted, so each client leaves after its logon. The limit of ten minutes is
    // generous because each new account costs a password hash.
    const Swarm::Result registered = swarm.run(count, prefix, false, 600000);
    // Registers the prober's account as well; in the measured runs its set-up is then a plain
    // logon.
    Prober prober(setup.keys());
    if (registered.served != count || !prober.setUp(server.loginPort(), "WeiXinprober"))
        return fail("registering the accounts failed");
    // Stopped before returning, as the scenario's next server opens the same database file.
    server.stop();
    return true;
}

bool workersScenario(Setup& setup) {
    constexpr int kBurst = 200;
    std::printf("== workers: a burst of %d logons at the shipped cost; a seated client chats meanwhile\n",
                kBurst);
    if (!registerAccounts(setup, "workers.db", kBurst, "WeiXinburst")) return false;
    for (const int workers : {1, 2, 4}) {
        // Measured while no server is running, since both would compete for the same processor
        // cores and the comparison below would lose its base.
        const double bare = bareVerifyRate(workers, 40);
        devserver::ServerProcess server;
        if (!setup.start(server, {{"password_workers", std::to_string(workers)}}, "workers.db"))
            return fail("the devserver did not start");
        Prober prober(setup.keys());
        if (!prober.setUp(server.loginPort(), "WeiXinprober")) return fail("the prober cannot sit down");
        // Taken on the same server and seat just before the burst, so the two chat figures differ
        // by the load alone as far as possible.
        Samples quiet;
        for (int i = 0; i < 200; ++i) quiet.add(prober.chatRoundTrip());
        // Tells the chatting loop when to stop. The result itself is read after join, which makes
        // the other thread's writes visible here.
        std::atomic<bool> done{false};
        Swarm::Result burst;
        std::thread swarm([&] {
            burst = Swarm(setup.keys(), server.loginPort(), 0).run(kBurst, "WeiXinburst", false, 120000);
            done = true;
        });
        // The prober keeps chatting on this thread until the burst is over; the last round trip
        // may end slightly after it.
        Samples loaded;
        while (!done) loaded.add(prober.chatRoundTrip());
        swarm.join();
        server.stop();
        // Rates count served logons, so refused ones lower them. 200 logons in 10 seconds are 20 a
        // second; against a bare rate of 25 that prints as 80%.
        std::printf(
            "workers %d: %d/%d logons in %.2f s = %.1f logons/s; bare libsodium verify on %d threads "
            "%.1f/s (logons at %.0f%% of it)\n",
            workers, burst.served, kBurst, burst.seconds, burst.served / burst.seconds, workers, bare,
            100.0 * burst.served / burst.seconds / bare);
        std::printf("  chat round trip during the burst: %s\n", loaded.text().c_str());
        std::printf("  chat round trip without a burst:  %s\n", quiet.text().c_str());
        std::printf("  logon time (connect to marquee) in the burst: %s\n", burst.logon.text().c_str());
    }
    return true;
}

bool thousandScenario(Setup& setup) {
    constexpr int kClients = 1000;
    // 1,000 seats at 4 chairs a table over the two game servers: 125 tables each, more than the shipped 32.
    const std::map<std::string, std::string> settings = {{"game_table_count", "130"}};
    std::printf(
        "== thousand: %d clients log on and sit down at once (shipped settings, game_table_count = 130)\n",
        kClients);
    if (!registerAccounts(setup, "thousand.db", kClients, "WeiXinmany")) return false;
    devserver::ServerProcess server;
    if (!setup.start(server, settings, "thousand.db")) return fail("the devserver did not start");
    Prober prober(setup.keys());
    if (!prober.setUp(server.loginPort(), "WeiXinprober")) return fail("the prober cannot sit down");
    // Index 0 is the review question, 1 the seat action and 2 the chat, in both arrays and in
    // names below.
    Samples quiet[3];
    // The three kinds take turns, so each is sampled over the same stretch of time. They share one
    // thread: a slow answer of one kind delays the next question but is not counted in its time.
    for (int i = 0; i < 100; ++i) {
        quiet[0].add(prober.reviewRoundTrip());
        quiet[1].add(prober.seatRoundTrip());
        quiet[2].add(prober.chatRoundTrip());
    }
    std::atomic<bool> done{false};
    Swarm::Result crowd;
    std::thread swarm([&] {
        // Seated clients stay until the last one is finished, so the server must have a seat for
        // all of them at once, plus the prober's.
        crowd = Swarm(setup.keys(), server.loginPort(), 0).run(kClients, "WeiXinmany", true, 300000);
        done = true;
    });
    Samples loaded[3];
    while (!done) {
        loaded[0].add(prober.reviewRoundTrip());
        loaded[1].add(prober.seatRoundTrip());
        loaded[2].add(prober.chatRoundTrip());
    }
    swarm.join();
    server.stop();
    std::printf(
        "served %d/%d (failed %d%s%s) in %.2f s: %.1f clients/s logged on and seated (two password checks "
        "each, 2 workers)\n",
        crowd.served, kClients, crowd.failed, crowd.failures.empty() ? "" : ": ", crowd.failures.c_str(),
        crowd.seconds, crowd.served / crowd.seconds);
    std::printf("  time to the logon marquee: %s\n", crowd.logon.text().c_str());
    std::printf("  time to the seat:          %s\n", crowd.seat.text().c_str());
    const char* names[3] = {"review question", "seat action", "chat"};
    // Pools the single samples of the three kinds, since a p99 over all of them cannot be derived
    // from the three separate ones.
    Samples all;
    for (int k = 0; k < 3; ++k) {
        std::printf("  %s during: %s\n  %s before: %s\n", names[k], loaded[k].text().c_str(), names[k],
                    quiet[k].text().c_str());
        all.append(loaded[k]);
    }
    std::printf("  all three during: %s\n", all.text().c_str());
    return true;
}

// Connections that send one byte a second of a logon packet, reopened when the server closes them, and
// connections that send nothing; kept until stop.
class Attack {
public:
    Attack(const net::CipherKeys& keys, uint16_t port, int slow, int idle) : m_keys(keys), m_port(port) {
        m_slow.resize(static_cast<size_t>(slow));
        m_idle.resize(static_cast<size_t>(idle));
    }
    // run works on the same descriptors, so its thread must have been joined before the object
    // goes; slowScenario does that.
    ~Attack() {
        for (int descriptor : m_slow)
            if (descriptor >= 0) ::close(descriptor);
        for (int descriptor : m_idle)
            if (descriptor >= 0) ::close(descriptor);
    }

    // Opens all connections, then goes round the slow ones once a second until stop is set. It
    // occupies its thread the whole time.
    void run(const std::atomic<bool>& stop) {
        net::PacketCipher cipher(net::CipherRole::Client, &m_keys);
        const auto request = devserver::makeLogonRequest("WeiXinslow", kPassword);
        // Enciphered once; all slow connections send the same bytes, each from its own position.
        m_packet = devserver::encipherPacket(cipher, MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, request.data(),
                                             static_cast<int>(request.size()));
        // Idle ones from groups 20000 on, slow ones from 30000 on, 16 to an address (the cap).
        for (size_t i = 0; i < m_idle.size(); ++i)
            m_idle[i] = open(groupAddress(20000 + static_cast<int>(i) / 16));
        // 2,000 idle connections fill 125 addresses and 300 slow ones 19, so the two ranges do not
        // meet.
        for (size_t i = 0; i < m_slow.size(); ++i)
            m_slow[i] = open(groupAddress(30000 + static_cast<int>(i) / 16));
        // Position of each slow connection in the packet; a reopened one begins at 0 again.
        std::vector<size_t> sent(m_slow.size(), 0);
        while (!stop) {
            const auto tick = Clock::now();
            for (size_t i = 0; i < m_slow.size() && !stop; ++i) {
                unsigned char probe;
                // recv without waiting returns 0 at the end of the stream and -1 while nothing has
                // arrived, which means still open. A byte the server did send is read and dropped.
                // The checks run from left to right, so nothing is sent on a connection found
                // closed.
                const bool closed = m_slow[i] < 0 || ::recv(m_slow[i], &probe, 1, MSG_DONTWAIT) == 0 ||
                                    ::send(m_slow[i], m_packet.data() + sent[i] % m_packet.size(), 1,
                                           MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
                ++sent[i];
                if (closed) {
                    ++m_slowClosed;
                    if (m_slow[i] >= 0) ::close(m_slow[i]);
                    m_slow[i] = open(groupAddress(30000 + static_cast<int>(i) / 16));
                    sent[i] = 0;
                }
            }
            // Takes the time of the round off the second, so the pace stays near one byte a
            // second; a round that took longer is followed by the next without a pause. A stop set
            // during the sleep is seen when it ends.
            const auto rest = std::chrono::milliseconds(1000) - (Clock::now() - tick);
            if (rest.count() > 0) std::this_thread::sleep_for(rest);
        }
    }

    int slowClosed() const { return m_slowClosed; }
    // Idle connections the server still holds (no end of stream waiting).
    int idleOpen() const {
        // Needs the idle connections to be open already; run leaves them alone afterwards. EAGAIN
        // means nothing has arrived and the connection stands, while 0 or another error means the
        // server ended it.
        int open = 0;
        for (int descriptor : m_idle) {
            unsigned char probe;
            if (descriptor >= 0 && ::recv(descriptor, &probe, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++open;
        }
        return open;
    }
    // Counts reopened connections too, so it can exceed the 2,300 asked for.
    int opened() const { return m_opened; }

private:
    int open(const std::string& address) {
        // The socket stays blocking, so the connect is complete on return; the later calls on it
        // pass MSG_DONTWAIT for that reason.
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &source.sin_addr);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(m_port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (descriptor < 0 ||
            ::bind(descriptor, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
            ::connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            if (descriptor >= 0) ::close(descriptor);
            return -1;
        }
        ++m_opened;
        return descriptor;
    }

    const net::CipherKeys& m_keys;
    uint16_t m_port;
    std::vector<unsigned char> m_packet;
    std::vector<int> m_slow;
    std::vector<int> m_idle;
    // This counter and the next are plain integers written by the thread in run; slowScenario
    // reads them after the join.
    int m_slowClosed = 0;
    int m_opened = 0;
};

bool slowScenario(Setup& setup) {
    constexpr int kSlow = 300;
    constexpr int kIdle = 2000;
    std::printf("== slow: %d connections at one byte a second and %d idle ones (shipped settings)\n", kSlow,
                kIdle);
    // Starts on a new database without registerAccounts: the prober's own set-up registers the one
    // account that logs on here.
    devserver::ServerProcess server;
    if (!setup.start(server, {}, "slow.db")) return fail("the devserver did not start");
    Prober prober(setup.keys());
    if (!prober.setUp(server.loginPort(), "WeiXinprober")) return fail("the prober cannot log on");
    // Each of these is a full logon with its own connection, the same measure as during the load.
    Samples quiet;
    for (int i = 0; i < 20; ++i) quiet.add(prober.logonTime());
    std::atomic<bool> stop{false};
    // Declared before the thread that uses it and joined before the function ends, so it outlives
    // that thread.
    Attack attack(setup.keys(), server.loginPort(), kSlow, kIdle);
    std::thread attacker([&] { attack.run(stop); });
    // The attack in place, then logons through two packet time-outs of the slow connections.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Samples loaded;
    int failed = 0;
    const auto started = Clock::now();
    while (millisecondsSince(started) < 25000) {
        // Failed logons are counted apart, because -1 among the samples would pull the median
        // down.
        const double time = prober.logonTime();
        if (time < 0)
            ++failed;
        else
            loaded.add(time);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Must come before the server is stopped, as that ends the idle connections and the count
    // would say nothing about the server's own limits.
    const int idleOpen = attack.idleOpen();
    // The load ends first and the server after it; the other way round, run would find its
    // connections closed by the shutdown and count them.
    stop = true;
    attacker.join();
    server.stop();
    std::printf(
        "  attack: %d connections opened, %d idle of %d still open at the end, %d slow ones closed by the "
        "server (and reopened)\n",
        attack.opened(), idleOpen, kIdle, attack.slowClosed());
    std::printf("  logon during the attack: %s, %d failed\n", loaded.text().c_str(), failed);
    std::printf("  logon before the attack: %s\n", quiet.text().c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> scenarios(argv + 1, argv + argc);
    if (scenarios.empty()) scenarios = {"workers", "thousand", "slow"};
    // Comes before any hashing in the scenarios. fail returns false, so the exit code is 1.
    if (!devserver::PasswordHasher::initialise()) return fail("libsodium cannot be initialised") ? 0 : 1;
    Setup setup;
    std::string error;
    if (!setup.load(error)) {
        std::fprintf(stderr, "bench_devserver_load: %s\n", error.c_str());
        return 1;
    }
    // Scenarios run in the order given, and the first one that fails or is unknown ends the run.
    for (const std::string& scenario : scenarios) {
        bool ok = false;
        if (scenario == "workers")
            ok = workersScenario(setup);
        else if (scenario == "thousand")
            ok = thousandScenario(setup);
        else if (scenario == "slow")
            ok = slowScenario(setup);
        else
            std::fprintf(stderr, "bench_devserver_load: unknown scenario %s\n", scenario.c_str());
        // Output to a file or pipe is buffered in blocks; flushing here brings out the figures of
        // one scenario before the next long one starts.
        std::fflush(stdout);
        if (!ok) return 1;
    }
    return 0;
}
