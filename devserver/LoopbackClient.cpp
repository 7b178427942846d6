// Loopback client, swarm and child-process helpers for exercising the devserver.
#include "devserver/LoopbackClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/ByteOrder.h"
#include "plaza/CMD_LogonServer.h"
#include "plaza/TextField.h"

namespace devserver {
namespace {

// Milliseconds on the steady clock, so a deadline does not shift when the wall clock is set.
// Values mean something only relative to each other.
int64_t now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// send may take part of the data: of 100 bytes it may accept 60, and the next turn passes the
// other 40. A signal only repeats the call. On false, some of the bytes may already have gone out.
bool writeAll(int descriptor, const unsigned char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the process.
        const ssize_t sent = ::send(descriptor, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

// Returns 1 with the packet filled, 0 when more bytes are needed and -1 when the stream cannot be
// read on. On 0 the input is untouched, so a caller appends what arrives next and calls again: 12
// bytes of a 20-byte packet stay where they are.
int takePacket(std::vector<unsigned char>& input, net::PacketCipher& cipher, ReceivedPacket& packet) {
    if (input.size() < net::SIZE_TCP_HEADER) return 0;
    if (!net::isPlausibleHeader(input.data())) return -1;
    const int size = net::packetSize(input.data());
    if (static_cast<int>(input.size()) < size) return 0;
    unsigned char buffer[net::SIZE_TCP_PACKET_BUFFER];
    std::memcpy(buffer, input.data(), static_cast<size_t>(size));
    // The packet leaves the input before it is deciphered, so bytes that follow it stay for the
    // next call, and a packet that fails to decipher is not seen again.
    input.erase(input.begin(), input.begin() + size);
    // Deciphering works in place and gives a new length, header included. The payload is cut by
    // that length, not by the size on the wire.
    const int plain = cipher.decipher(buffer, size, sizeof buffer);
    if (plain < net::SIZE_TCP_HEADER) return -1;
    packet.mainCommand = net::packetMain(buffer);
    packet.subCommand = net::packetSub(buffer);
    packet.payload.assign(buffer + net::SIZE_TCP_HEADER, buffer + plain);
    return 1;
}

// An empty result means the payload size was out of range or the cipher failed. A payload of size
// 0 is allowed and still gives a packet with a header.
std::vector<unsigned char> encipherPacket(net::PacketCipher& cipher, uint16_t mainCommand,
                                          uint16_t subCommand, const void* data, int size) {
    if (size < 0 || size > net::SIZE_TCP_MAX_PAYLOAD) return {};
    // The cipher works in place and may lengthen the packet, so the buffer gets room for the key
    // word and padding first and is trimmed to the real length afterwards.
    std::vector<unsigned char> buffer(static_cast<size_t>(size) + net::SIZE_TCP_HEADER +
                                      net::SIZE_TCP_KEY_WORD + net::SIZE_TCP_PADDING);
    net::setPacketCommand(buffer.data(), mainCommand, subCommand);
    // data may be null when size is 0, and memcpy must not be given a null pointer even for no
    // bytes.
    if (size > 0) std::memcpy(buffer.data() + net::SIZE_TCP_HEADER, data, static_cast<size_t>(size));
    const int length =
        cipher.encipher(buffer.data(), size + net::SIZE_TCP_HEADER, static_cast<int>(buffer.size()));
    if (length <= 0) return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// The payload is the raw image of the struct, so its layout must match what the server reads.
// Value initialisation leaves the fields not set here at zero.
std::vector<unsigned char> makeLogonRequest(const std::string& account, const std::string& password) {
    CMD_GP_LogonAccounts request{};
    request.dwPlazaVersion = 0x06090003;
    plaza::copyTextField(request.szPassword, password);
    plaza::copyTextField(request.szAccounts, account);
    request.wLogonFlag = 3;
    std::vector<unsigned char> bytes(sizeof request);
    std::memcpy(bytes.data(), &request, sizeof request);
    return bytes;
}

std::vector<unsigned char> makeRegisterRequest(const std::string& account, const std::string& password,
                                               const std::string& nickname) {
    CMD_GP_RegisterAccounts request{};
    request.dwPlazaVersion = 0x06090003;
    plaza::copyTextField(request.szPassword, password);
    plaza::copyTextField(request.szAccounts, account);
    plaza::copyTextField(request.szNickName, nickname);
    request.cbRegisterFlag = 3;
    std::vector<unsigned char> bytes(sizeof request);
    std::memcpy(bytes.data(), &request, sizeof request);
    return bytes;
}

LoopbackClient::LoopbackClient(const net::CipherKeys& keys) : m_cipher(net::CipherRole::Client, &keys) {}

LoopbackClient::~LoopbackClient() {
    close();
}

// Can be called again on a used client: the first close drops the old socket along with its cipher
// state and input. Each failure leaves the client closed.
bool LoopbackClient::connect(uint16_t port, int receiveBuffer, const std::string& sourceAddress) {
    close();
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) return false;
    if (!sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // The source port stays 0, so the system picks a free one and only the address is fixed,
        // for example 127.0.0.2.
        if (::inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr) != 1 ||
            ::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            close();
            return false;
        }
    }
    // This has to come before connect, because TCP agrees the window scale during the handshake.
    if (receiveBuffer > 0)
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Limits a blocking send to five seconds, after which writeAll returns false. Without it a
    // peer that stops reading could hold the caller forever.
    timeval timeout{5, 0};
    ::setsockopt(m_descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int one = 1;
    ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in address = loopback(port);
    if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

// The cipher state and the unread input belong to one connection, so they are reset with the
// descriptor. A second call finds -1 and closes nothing.
void LoopbackClient::close() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
    m_input.clear();
    m_cipher.reset();
    m_peerClosed = false;
}

std::vector<unsigned char> LoopbackClient::encipher(uint16_t mainCommand, uint16_t subCommand,
                                                    const void* data, int size) {
    return encipherPacket(m_cipher, mainCommand, subCommand, data, size);
}

bool LoopbackClient::send(uint16_t mainCommand, uint16_t subCommand, const void* data, int size) {
    const std::vector<unsigned char> packet = encipher(mainCommand, subCommand, data, size);
    return !packet.empty() && sendRaw(packet.data(), packet.size());
}

// Sends the bytes as given, without the cipher, so a caller can pass on the result of encipher in
// pieces or send arbitrary data.
bool LoopbackClient::sendRaw(const void* data, size_t size) {
    return m_descriptor >= 0 && writeAll(m_descriptor, static_cast<const unsigned char*>(data), size);
}

// Waits once and reads at most once. True means at least one byte was added, which may be less
// than a packet. False covers a timeout as well as a closed connection; m_peerClosed tells them
// apart.
bool LoopbackClient::fill(int timeoutMilliseconds) {
    if (m_descriptor < 0 || m_peerClosed) return false;
    pollfd descriptor{m_descriptor, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMilliseconds) <= 0) return false;
    unsigned char buffer[16384];
    const ssize_t received = ::recv(m_descriptor, buffer, sizeof buffer, 0);
    if (received <= 0) {
        m_peerClosed = true;
        return false;
    }
    m_input.insert(m_input.end(), buffer, buffer + received);
    return true;
}

// Looks at buffered input before the socket, so a packet that arrived together with an earlier one
// is returned even with a timeout of 0. An empty result means timeout, close or an unreadable
// stream.
std::optional<ReceivedPacket> LoopbackClient::receive(int timeoutMilliseconds) {
    const int64_t deadline = now() + timeoutMilliseconds;
    for (;;) {
        ReceivedPacket packet;
        const int taken = takePacket(m_input, m_cipher, packet);
        if (taken > 0) return packet;
        if (taken < 0) return std::nullopt;
        // Each wait gets only the time left: with 1000 ms and a fragment after 300, the next wait
        // is at most 700.
        const int64_t left = deadline - now();
        if (left <= 0 || !fill(static_cast<int>(left))) return std::nullopt;
    }
}

// One deadline covers all packets read, so a stream of other packets cannot extend the wait. Those
// go to skipped in order of arrival, or are dropped when it is null.
std::optional<ReceivedPacket> LoopbackClient::receiveUntil(uint16_t mainCommand, uint16_t subCommand,
                                                           int timeoutMilliseconds,
                                                           std::vector<ReceivedPacket>* skipped) {
    const int64_t deadline = now() + timeoutMilliseconds;
    for (;;) {
        const int64_t left = deadline - now();
        if (left <= 0) return std::nullopt;
        auto packet = receive(static_cast<int>(left));
        if (!packet) return std::nullopt;
        if (packet->mainCommand == mainCommand && packet->subCommand == subCommand) return packet;
        if (skipped != nullptr) skipped->push_back(std::move(*packet));
    }
}

bool LoopbackClient::waitForClose(int timeoutMilliseconds) {
    const int64_t deadline = now() + timeoutMilliseconds;
    while (!m_peerClosed) {
        const int64_t left = deadline - now();
        if (left <= 0) return false;
        // The end of the stream shows only after pending data has been read. That data is thrown
        // away undeciphered, so the buffer does not grow while the peer keeps sending.
        m_input.clear();
        fill(static_cast<int>(left));
    }
    return true;
}

// Drives all members from one thread with poll. A member goes from Connecting to LoggingOn to
// Done, or to Failed from either of the first two. The result counts the members that reached Done
// before the timeout.
int LogonSwarm::run(int count, const std::string& prefix, const std::string& password,
                    int timeoutMilliseconds) {
    enum class Stage { Connecting, LoggingOn, Done, Failed };
    struct Member {
        int descriptor = -1;
        Stage stage = Stage::Connecting;
        std::unique_ptr<net::PacketCipher> cipher;
        std::vector<unsigned char> input;
        std::vector<unsigned char> output;
        std::string account;
    };
    std::vector<Member> members(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Member& member = members[static_cast<size_t>(i)];
        member.account = prefix + std::to_string(i);
        member.cipher = std::make_unique<net::PacketCipher>(net::CipherRole::Client, &m_keys);
        member.descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(m_port);
        // On a non-blocking socket EINPROGRESS is the normal answer; the outcome of the connect is
        // read in the poll loop through SO_ERROR.
        if (member.descriptor < 0 ||
            (::connect(member.descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
             errno != EINPROGRESS))
            member.stage = Stage::Failed;
    }
    // Only appends to the member's output. The poll loop does the sending, so a packet queued
    // behind a half-sent one keeps its place.
    const auto queue = [](Member& member, uint16_t subCommand, const std::vector<unsigned char>& payload) {
        const auto packet =
            encipherPacket(*member.cipher, 1, subCommand, payload.data(), static_cast<int>(payload.size()));
        member.output.insert(member.output.end(), packet.begin(), packet.end());
    };
    const int64_t deadline = now() + timeoutMilliseconds;
    int done = 0;
    int open = count;
    std::vector<pollfd> descriptors;
    // Maps a poll slot back to its member, since finished members get no slot. With members 0 and
    // 2 active it holds 0 and 2, and slot 1 means member 2.
    std::vector<size_t> index;
    while (now() < deadline) {
        descriptors.clear();
        index.clear();
        for (size_t i = 0; i < members.size(); ++i) {
            Member& member = members[i];
            if (member.stage == Stage::Done || member.stage == Stage::Failed) continue;
            short events = POLLIN;
            // A connected socket is writable nearly all the time, so asking for POLLOUT with
            // nothing to send would make poll return at once and the loop spin.
            if (member.stage == Stage::Connecting || !member.output.empty()) events |= POLLOUT;
            descriptors.push_back({member.descriptor, events, 0});
            index.push_back(i);
        }
        open = static_cast<int>(descriptors.size());
        if (open == 0) break;
        // The 100 ms limit brings the loop back to its deadline check even when no socket has
        // news.
        if (::poll(descriptors.data(), descriptors.size(), 100) < 0 && errno != EINTR) break;
        for (size_t k = 0; k < descriptors.size(); ++k) {
            Member& member = members[index[k]];
            const short revents = descriptors[k].revents;
            if (revents == 0) continue;
            if (member.stage == Stage::Connecting) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(member.descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    member.stage = Stage::Failed;
                    continue;
                }
                member.stage = Stage::LoggingOn;
                queue(member, SUB_GP_LOGON_ACCOUNTS, makeLogonRequest(member.account, password));
            }
            if ((revents & POLLIN) != 0) {
                unsigned char buffer[16384];
                const ssize_t received = ::recv(member.descriptor, buffer, sizeof buffer, 0);
                if (received <= 0 && !(received < 0 && errno == EAGAIN)) {
                    member.stage = Stage::Failed;
                    continue;
                }
                if (received > 0) member.input.insert(member.input.end(), buffer, buffer + received);
                ReceivedPacket packet;
                int taken;
                // One read can bring several packets, or end inside one. The break on Done leaves
                // taken at 1, so the check after the loop does not turn that member into a
                // failure.
                while ((taken = takePacket(member.input, *member.cipher, packet)) > 0) {
                    // Code 1 is kLogonUnknownAccount: the member registers on the same connection
                    // and waits for the same closing packet as a logon. The size test comes first
                    // because the code takes four bytes.
                    if (packet.mainCommand == MDM_GP_LOGON && packet.subCommand == SUB_GP_LOGON_FAILURE &&
                        packet.payload.size() >= 4 && engine::loadLE<int32_t>(packet.payload.data()) == 1) {
                        queue(member, SUB_GP_REGISTER_ACCOUNTS,
                              makeRegisterRequest(member.account, password, member.account));
                    } else if (packet.mainCommand == MDM_GP_LOGON && packet.subCommand == SUB_GP_PAOMADENG) {
                        member.stage = Stage::Done;
                        ++done;
                        break;
                    }
                }
                if (taken < 0) member.stage = Stage::Failed;
            }
            if (member.stage == Stage::LoggingOn && !member.output.empty()) {
                // A partial send erases only what went out; the rest keeps POLLOUT requested for
                // the next turn.
                const ssize_t sent =
                    ::send(member.descriptor, member.output.data(), member.output.size(), MSG_NOSIGNAL);
                if (sent > 0)
                    member.output.erase(member.output.begin(), member.output.begin() + sent);
                else if (sent < 0 && errno != EAGAIN)
                    member.stage = Stage::Failed;
            }
        }
    }
    // Sockets are closed only here, so members that finish early keep their connections open while
    // the others are still logging on.
    for (Member& member : members) {
        if (member.descriptor >= 0) ::close(member.descriptor);
    }
    return done;
}

// May block for about ten seconds, the time stop gives the child to exit by itself.
ServerProcess::~ServerProcess() {
    stop();
}

// Stops a child started earlier, runs the binary with its stdout on a pipe and returns true once
// it has printed its login port. On failure no child is left running. The death signal set in the
// child follows the thread that forked it, so call this from a thread that outlives the server.
bool ServerProcess::start(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& stderrPath, int cpu) {
    stop();
    int pipeDescriptors[2];
    // Close-on-exec keeps these descriptors out of the new program. The copies dup2 makes in the
    // child do not carry the flag, so stdout and stderr stay open.
    if (::pipe2(pipeDescriptors, O_CLOEXEC) != 0) return false;
    const int errorFile = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errorFile < 0) {
        ::close(pipeDescriptors[0]);
        ::close(pipeDescriptors[1]);
        return false;
    }
    // execv wants writable pointers, so the arguments are copied. The pointers are taken only once
    // this vector is complete, as growing it could move the strings. All of it happens before
    // fork, because allocating in the child of a threaded process can deadlock.
    std::vector<std::string> argumentCopies;
    argumentCopies.push_back(binary);
    argumentCopies.insert(argumentCopies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentCopies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Read before fork so the child can compare it with getppid: if the parent died before prctl
    // ran, the death signal would never come.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeDescriptors[0]);
        ::close(pipeDescriptors[1]);
        ::close(errorFile);
        return false;
    }
    if (pid == 0) {
        // A test binary that crashes or is killed takes its server along instead of leaving it running.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        ::dup2(pipeDescriptors[1], STDOUT_FILENO);
        ::dup2(errorFile, STDERR_FILENO);
        // A negative cpu leaves the affinity as inherited. A mask set here survives execv.
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeDescriptors[1]);
    ::close(errorFile);
    // The parent's write end is closed by now, so the read below sees the end of the pipe when the
    // child exits early, instead of waiting out the deadline.
    m_pid = pid;
    m_stdout = pipeDescriptors[0];

    // Read lines until the login server's line arrives (bounded).
    std::string text;
    const int64_t deadline = now() + 15000;
    while (now() < deadline) {
        pollfd descriptor{m_stdout, POLLIN, 0};
        if (::poll(&descriptor, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t received = ::read(m_stdout, buffer, sizeof buffer);
        if (received <= 0) break;
        // A read can stop in the middle of a line; the remainder stays in text until its newline
        // arrives.
        text.append(buffer, static_cast<size_t>(received));
        size_t end;
        while ((end = text.find('\n')) != std::string::npos) {
            const std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            m_lines.push_back(line);
            const std::string marker = "login server listening on ";
            if (line.rfind(marker, 0) == 0) {
                const size_t colon = line.rfind(':');
                m_loginPort = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
                return true;
            }
        }
    }
    stop();
    return false;
}

// Returns the child's exit code, or -1 when there is no child, a signal ended it or it had to be
// killed.
int ServerProcess::stop(int signal) {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, signal);
    int status = 0;
    int result = -1;
    const int64_t deadline = now() + 10000;
    for (;;) {
        // WNOHANG returns at once while the child runs, which lets the loop watch its deadline.
        const pid_t waited = ::waitpid(m_pid, &status, WNOHANG);
        if (waited == m_pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // SIGKILL cannot be caught or ignored, so the wait after it may block. The result stays
        // -1.
        if (now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once reaped, the process id may be given to another process, so it must be forgotten before
    // a later stop could signal it.
    m_pid = -1;
    if (m_stdout >= 0) ::close(m_stdout);
    m_stdout = -1;
    m_loginPort = 0;
    m_lines.clear();
    return result;
}

}  // namespace devserver
