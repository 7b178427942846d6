// The password checks of the services: a check or a new hash for a request of one connection, whose answer
// is given in a continuation on the loop's thread. With workers (useWorkers) the hash runs on a worker,
// the connection is held (its later packets wait, so replies keep their order) and the continuation runs
// when the result is in, unless the connection closed meanwhile; without, the hash runs at once and the
// connection yields its round. Wrong passwords are limited per account and per peer address: past the
// limit a check is refused at once as a wrong password (no oracle) and costs no hash.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "devserver/Connection.h"
#include "devserver/HashWorkers.h"
#include "devserver/PasswordHasher.h"
#include "devserver/RateLimiter.h"
#include "devserver/ServerConfig.h"

namespace devserver {

enum class PasswordVerdict {
    Match,
    Mismatch,
    Limited,  // not checked: too many wrong passwords for the account or from the address
};

class PasswordChecks {
public:
    using VerifyDone = std::function<void(Connection&, PasswordVerdict)>;
    // The new hash, or nullopt when hashing failed.
    using HashDone = std::function<void(Connection&, std::optional<std::string>)>;

    PasswordChecks(const PasswordHasher& hasher, const PasswordSettings& settings);

    // Hands the hashes to workers; finder gives the connection of an id, null once it is gone. Not owned;
    // null goes back to hashing at once.
    void useWorkers(HashWorkers* workers, std::function<Connection*(uint64_t)> finder);

    // Checks password against the stored hash of user userId for a request of connection.
    void verify(Connection& connection, uint32_t userId, const std::string& storedHash, std::string password,
                VerifyDone done);
    // Hashes a new password for a request of connection.
    void hash(Connection& connection, std::string password, HashDone done);

    // Checks refused by the limit since start.
    uint64_t refusedChecks() const { return m_refused; }

private:
    void countMismatch(const Connection& connection, uint32_t userId);
    // Runs a continuation for the connection of id if it is still open, then lets its waiting packets go.
    void finish(uint64_t id, const std::function<void(Connection&)>& continuation);

    const PasswordHasher& m_hasher;
    HashWorkers* m_workers = nullptr;
    std::function<Connection*(uint64_t)> m_finder;
    RateLimiter m_accounts;
    RateLimiter m_addresses;
    int64_t m_window;
    int64_t m_lastPrune = 0;
    uint64_t m_refused = 0;
};

}  // namespace devserver
