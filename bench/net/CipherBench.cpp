// Cipher throughput beside memcpy of the same sizes, and the cost of one poll of an idle socket engine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "net/Cipher.h"
#include "net/SocketEngine.h"
#include "tests/support/FixedCipherKeys.h"

// Counts every allocation, so that the cipher figures can show none happens per packet.
namespace {
std::atomic<long> g_allocations{0};
}

// The replacement pair is malloc/free on both sides; gcc cannot see that through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

// Allocations per iteration of the timed loop, as a counter beside the timings.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : m_state(state), m_start(g_allocations.load()) {}
    ~AllocationCounter() {
        const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(m_state.iterations(), 1));
        m_state.counters["allocs/packet"] = static_cast<double>(g_allocations.load() - m_start) / iterations;
    }

private:
    benchmark::State& m_state;
    long m_start;
};

const net::CipherKeys& benchKeys() {
    static const net::CipherKeys keys = [] {
        std::string error;
        // The constants' values do not change the work done; fixed ones keep the run going without settings.
        if (!net::CipherKeys::loadDefault(error)) return testsupport::fixedCipherKeys();
        return *net::CipherKeys::installed();
    }();
    return keys;
}

constexpr int kPacketBuffer = net::SIZE_TCP_PACKET_BUFFER;

void BM_Memcpy(benchmark::State& state) {
    const auto payload = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(kPacketBuffer, 0x5A), target(kPacketBuffer);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), payload);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Enciphers one packet per iteration on a running connection (not the first packet, which carries the key).
void BM_Encipher(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    net::PacketCipher cipher(net::CipherRole::Client, &benchKeys());
    std::vector<unsigned char> buffer(kPacketBuffer, 0x5A);
    cipher.encipher(buffer.data(), 8, kPacketBuffer, 0);
    AllocationCounter allocations(state);
    for (auto _ : state) {
        net::setPacketCommand(buffer.data(), 3, 4);
        benchmark::DoNotOptimize(cipher.encipher(buffer.data(), payload + 8, kPacketBuffer, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Deciphers one server packet per iteration on a running connection. Deciphering works in place, so each
// iteration first copies the enciphered packet into the packet buffer (as the reassembler does) and then
// puts the receive state back to where it was before that packet: the copy is part of the figure.
void BM_Decipher(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0)) + 8;
    net::PacketCipher client(net::CipherRole::Client, &benchKeys());
    net::PacketCipher server(net::CipherRole::Server, &benchKeys());
    std::vector<unsigned char> wire(kPacketBuffer, 0x5A);
    const int first = client.encipher(wire.data(), 8, kPacketBuffer, 0);
    server.decipher(wire.data(), first, kPacketBuffer);
    net::setPacketCommand(wire.data(), 5, 6);
    server.encipher(wire.data(), length, kPacketBuffer, 0);

    const net::CipherState before = client.state();
    std::vector<unsigned char> packet(kPacketBuffer);
    AllocationCounter allocations(state);
    for (auto _ : state) {
        std::memcpy(packet.data(), wire.data(), static_cast<size_t>(length));
        if (client.decipher(packet.data(), length, kPacketBuffer) != length) state.SkipWithError("check failed");
        client.state() = before;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One frame's poll of an engine with no connection.
void BM_IdleEnginePoll(benchmark::State& state) {
    engine::Scheduler scheduler;
    net::ISocketEngine* engine = net::ISocketEngine::create(&scheduler, &benchKeys());
    for (auto _ : state) scheduler.update(1.0f / 60.0f);
    net::ISocketEngine::destory(engine);
}

// One frame's poll of an engine connected over loopback with nothing to read or write.
void BM_ConnectedIdleEnginePoll(benchmark::State& state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("no loopback listener");
        ::close(listener);
        return;
    }
    engine::Scheduler scheduler;
    net::ISocketEngine* engine = net::ISocketEngine::create(&scheduler, &benchKeys());
    engine->connect("127.0.0.1", ntohs(address.sin_port));
    for (int frame = 0; frame < 1000 && !engine->isAlive(); ++frame) {
        scheduler.update(0.001f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int peer = ::accept(listener, nullptr, nullptr);
    if (!engine->isAlive() || peer < 0) state.SkipWithError("loopback connect failed");
    for (auto _ : state) scheduler.update(1.0f / 60.0f);
    net::ISocketEngine::destory(engine);
    if (peer >= 0) ::close(peer);
    ::close(listener);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(64)->Arg(16372);
BENCHMARK(BM_Encipher)->Arg(64)->Arg(16372);
BENCHMARK(BM_Decipher)->Arg(64)->Arg(16372);
BENCHMARK(BM_IdleEnginePoll);
BENCHMARK(BM_ConnectedIdleEnginePoll);

int main(int argc, char** argv) {
    // Connection diagnostics would drown the table.
    engine::Log::setLevel(engine::LogLevel::Warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
