// Cipher throughput beside memcpy of the same sizes (each cipher figure carries its fraction of memcpy's
// rate, "of_memcpy", measured in the same run), and the cost of one poll of an idle socket engine.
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
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
#pragma GCC diagnostic pop

namespace {

// Allocations per iteration of the timed loop, as a counter beside the timings.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : m_state(state), m_start(g_allocations.load()) {}
    ~AllocationCounter() {
        const double iterations =
            static_cast<double>(std::max<benchmark::IterationCount>(m_state.iterations(), 1));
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

// One copy per iteration. The compiler must assume the source may change and the target is read between
// iterations (DoNotOptimize of both pointers, then a memory clobber), so no copy is merged or dropped.
void copyOnce(unsigned char* target, unsigned char* source, size_t bytes) {
    benchmark::DoNotOptimize(source);
    std::memcpy(target, source, bytes);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
}

void BM_Memcpy(benchmark::State& state) {
    const auto payload = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(kPacketBuffer, 0x5A), target(kPacketBuffer);
    for (auto _ : state) copyOnce(target.data(), source.data(), payload);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Bytes per second of copyOnce over bytes, timed here so that a cipher figure can carry its ratio to memcpy
// measured moments before, in the same process (the best of a few rounds, as for the cipher's own figure).
double memcpyRate(size_t bytes) {
    std::vector<unsigned char> source(kPacketBuffer, 0x5A), target(kPacketBuffer);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        constexpr int kCopies = 20000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCopies; ++i) copyOnce(target.data(), source.data(), bytes);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, static_cast<double>(bytes) * kCopies / seconds);
    }
    return best;
}

// The cipher's bytes per second as a fraction of memcpy's on the same size ("of_memcpy", e.g. 0.0625 is
// 1/16), from the benchmark's own time (wall-clock) per iteration.
void reportAgainstMemcpy(benchmark::State& state, double seconds) {
    if (state.iterations() == 0 || seconds <= 0) return;
    const double bytes = static_cast<double>(state.range(0));
    const double rate = bytes * static_cast<double>(state.iterations()) / seconds;
    state.counters["of_memcpy"] = rate / memcpyRate(static_cast<size_t>(bytes));
}

// Enciphers one packet per iteration on a running connection (not the first packet, which carries the key).
void BM_Encipher(benchmark::State& state) {
    const int payload = static_cast<int>(state.range(0));
    net::PacketCipher cipher(net::CipherRole::Client, &benchKeys());
    std::vector<unsigned char> buffer(kPacketBuffer, 0x5A);
    cipher.encipher(buffer.data(), 8, kPacketBuffer, 0);
    AllocationCounter allocations(state);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        net::setPacketCommand(buffer.data(), 3, 4);
        benchmark::DoNotOptimize(cipher.encipher(buffer.data(), payload + 8, kPacketBuffer, 0));
        benchmark::ClobberMemory();
    }
    reportAgainstMemcpy(state,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(packet.data(), wire.data(), static_cast<size_t>(length));
        if (client.decipher(packet.data(), length, kPacketBuffer) != length)
            state.SkipWithError("check failed");
        client.state() = before;
        benchmark::ClobberMemory();
    }
    reportAgainstMemcpy(state,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The forms of the deciphering body on their own (no copy, no header): range(1) is the form (0 portable,
// 1 AVX2, 2 AVX-512; a form the processor lacks fails). The stream is put back each time, so every
// iteration deciphers the same bytes from the same state; the bytes are deciphered in place, so after the
// first iteration they are no longer a real packet, which changes nothing in the work done.
void BM_DecipherForm(benchmark::State& state) {
    const int plainBytes = static_cast<int>(state.range(0)) + 4;
    const auto form = static_cast<net::cipher_kernels::Form>(state.range(1));
    std::vector<unsigned char> data(kPacketBuffer, 0x5A);
    const net::DecipherStream start{0x1234567, 9, 0};
    net::DecipherStream stream = start;
    if (!net::cipher_kernels::decipherWith(form, benchKeys(), data.data(), plainBytes, stream)) {
        state.SkipWithError("this processor lacks the form");
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        stream = start;
        net::cipher_kernels::decipherWith(form, benchKeys(), data.data(), plainBytes, stream);
        benchmark::DoNotOptimize(stream);
        benchmark::ClobberMemory();
    }
    reportAgainstMemcpy(state,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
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
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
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
BENCHMARK(BM_DecipherForm)->Args({16372, 0})->Args({16372, 1})->Args({16372, 2});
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
