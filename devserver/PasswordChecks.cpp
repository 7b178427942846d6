// Password checks on the workers or at once, behind the limit on wrong passwords.
#include "devserver/PasswordChecks.h"

#include <utility>

#include "devserver/EventLoop.h"
#include "engine/Log.h"

namespace devserver {
namespace {

// Runs password checks and makes new hashes for connections, either at once on the calling thread
// or on a worker while the connection is held. A check must first get past two failure limiters,
// one keyed by user id and one by peer address, and a counted mismatch goes into both. Worker
// results come back through finish, which looks the connection up again by its id before it runs
// the caller's continuation.
std::string accountKey(uint32_t userId) {
    return std::to_string(userId);
}

}  // namespace

// Both limiters get the same limit and window. The seconds are widened before the multiplication,
// so the milliseconds are computed in 64 bits: 300 s becomes 300000.
PasswordChecks::PasswordChecks(const PasswordHasher& hasher, const PasswordSettings& settings)
    : m_hasher(hasher),
      m_accounts(settings.failureLimit, static_cast<int64_t>(settings.failureSeconds) * 1000),
      m_addresses(settings.failureLimit, static_cast<int64_t>(settings.failureSeconds) * 1000),
      m_window(static_cast<int64_t>(settings.failureSeconds) * 1000) {}

// Workers need a finder beside them: without one, finish takes the connection for gone and runs no
// continuation.
void PasswordChecks::useWorkers(HashWorkers* workers, std::function<Connection*(uint64_t)> finder) {
    m_workers = workers;
    m_finder = std::move(finder);
}

void PasswordChecks::verify(Connection& connection, uint32_t userId, const std::string& storedHash,
                            std::string password, VerifyDone done) {
    const int64_t now = EventLoop::nowMilliseconds();
    // Pruning rides on the checks, at most once per window. Without it a key that never comes back
    // would stay in the tables.
    if (now - m_lastPrune >= m_window) {
        m_accounts.prune(now);
        m_addresses.prune(now);
        m_lastPrune = now;
    }
    // Either limit alone refuses the check. A refusal is not recorded as a failure, so repeated
    // attempts do not lengthen the block.
    if (m_accounts.blocked(accountKey(userId), now) || m_addresses.blocked(connection.peerAddress(), now)) {
        ++m_refused;
        engine::Log::writef(engine::LogLevel::Debug, "%s: password check of user %u refused by the limit",
                            connection.describe().c_str(), userId);
        done(connection, PasswordVerdict::Limited);
        return;
    }
    if (m_workers == nullptr) {
        connection.yieldRound();
        const bool matches = m_hasher.verify(storedHash, password);
        if (!matches) countMismatch(connection, userId);
        done(connection, matches ? PasswordVerdict::Match : PasswordVerdict::Mismatch);
        return;
    }
    connection.hold();
    // The callback keeps the id and not the reference, as the connection may be destroyed before
    // the worker answers. It also captures this, so this object must outlive the jobs it has
    // queued.
    const uint64_t id = connection.id();
    m_workers->verify(storedHash, std::move(password),
                      [this, id, userId, done = std::move(done)](bool matches, std::string) {
                          finish(id, [&](Connection& held) {
                              if (!matches) countMismatch(held, userId);
                              done(held, matches ? PasswordVerdict::Match : PasswordVerdict::Mismatch);
                          });
                      });
}

void PasswordChecks::hash(Connection& connection, std::string password, HashDone done) {
    if (m_workers == nullptr) {
        connection.yieldRound();
        std::string made;
        const bool ok = m_hasher.hash(password, made);
        done(connection, ok ? std::optional<std::string>(std::move(made)) : std::nullopt);
        return;
    }
    connection.hold();
    const uint64_t id = connection.id();
    m_workers->hash(std::move(password), [this, id, done = std::move(done)](bool ok, std::string made) {
        finish(id, [&](Connection& held) {
            done(held, ok ? std::optional<std::string>(std::move(made)) : std::nullopt);
        });
    });
}

void PasswordChecks::countMismatch(const Connection& connection, uint32_t userId) {
    // The clock is read again because the hash ran since verify took its time.
    const int64_t now = EventLoop::nowMilliseconds();
    // Both results are taken before either is tested, so the address is counted even when the
    // account has just reached its limit.
    const bool accountBlocked = m_accounts.recordFailure(accountKey(userId), now);
    const bool addressBlocked = m_addresses.recordFailure(connection.peerAddress(), now);
    // One line when a limit starts, not one per refused attempt.
    if (accountBlocked)
        engine::Log::writef(engine::LogLevel::Warn,
                            "%s: too many wrong passwords for user %u; its checks "
                            "are refused for the rest of %lld s",
                            connection.describe().c_str(), userId, static_cast<long long>(m_window / 1000));
    if (addressBlocked)
        engine::Log::writef(engine::LogLevel::Warn,
                            "%s: too many wrong passwords from %s; its checks are "
                            "refused for the rest of %lld s",
                            connection.describe().c_str(), connection.peerAddress().c_str(),
                            static_cast<long long>(m_window / 1000));
}

// A connection that is gone or closing gets neither the continuation nor a release. Otherwise the
// release comes last, so the reply is made before the held packets go on.
void PasswordChecks::finish(uint64_t id, const std::function<void(Connection&)>& continuation) {
    Connection* connection = m_finder ? m_finder(id) : nullptr;
    if (connection == nullptr || connection->isClosing()) return;
    continuation(*connection);
    connection->release();
}

}  // namespace devserver
