// Password storage: salted, memory-hard hashes (libsodium crypto_pwhash_str). The clear password never
// leaves these calls: it is neither stored nor logged.
#pragma once

#include <string>
#include <string_view>

namespace devserver {

// Cost of new hashes. Stored hashes carry their own parameters, so a change of strength affects only
// hashes made afterwards; verification works for all.
enum class PasswordStrength {
    Standard,     // Argon2id with 19 MiB and 2 passes (the OWASP minimum): the default, since the server's
                  // one thread also serves every other connection while it hashes
    Interactive,  // libsodium's interactive limits (64 MiB): stronger, about 100 ms of stall per logon
    Moderate,     // slower and stronger
    Minimum,      // libsodium's minimum limits: only for tests and benchmarks of the protocol
};

// Parses "standard", "interactive", "moderate", "minimum"; false for anything else.
bool parsePasswordStrength(std::string_view name, PasswordStrength& strength);

class PasswordHasher {
public:
    explicit PasswordHasher(PasswordStrength strength = PasswordStrength::Standard);

    // libsodium must be initialised once per process before hashing; false when that fails.
    static bool initialise();

    // A self-describing hash text (algorithm, parameters, salt, digest), or false when hashing failed
    // (out of memory).
    bool hash(std::string_view password, std::string& out) const;
    // True when password matches a hash made by hash(); false for a mismatch or a malformed hash.
    bool verify(std::string_view storedHash, std::string_view password) const;

private:
    unsigned long long m_opsLimit;
    size_t m_memoryLimit;
};

}  // namespace devserver
