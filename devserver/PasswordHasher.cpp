// libsodium's Argon2id string hashes for account passwords.
#include "devserver/PasswordHasher.h"

#include <sodium.h>

#include <cstring>

namespace devserver {

// Turns a strength name into cost limits, and makes and checks password hashes with libsodium. The
// constructor fixes the limits that hash passes on, while verify needs none because the stored
// text carries its own. An unknown name leaves the caller's strength as it was.
bool parsePasswordStrength(std::string_view name, PasswordStrength& strength) {
    if (name == "standard")
        strength = PasswordStrength::Standard;
    else if (name == "interactive")
        strength = PasswordStrength::Interactive;
    else if (name == "moderate")
        strength = PasswordStrength::Moderate;
    else if (name == "minimum")
        strength = PasswordStrength::Minimum;
    else
        return false;
    return true;
}

PasswordHasher::PasswordHasher(PasswordStrength strength) {
    switch (strength) {
        case PasswordStrength::Standard:
            m_opsLimit = 2;
            // The limit is in bytes: 19 MiB is 19922944.
            m_memoryLimit = 19u * 1024 * 1024;
            break;
        case PasswordStrength::Interactive:
            m_opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
            m_memoryLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
            break;
        case PasswordStrength::Moderate:
            m_opsLimit = crypto_pwhash_OPSLIMIT_MODERATE;
            m_memoryLimit = crypto_pwhash_MEMLIMIT_MODERATE;
            break;
        case PasswordStrength::Minimum:
            m_opsLimit = crypto_pwhash_OPSLIMIT_MIN;
            m_memoryLimit = crypto_pwhash_MEMLIMIT_MIN;
            break;
    }
}

bool PasswordHasher::initialise() {
    // sodium_init gives 0 on the first success, 1 when it was already initialised and -1 on
    // failure, so a repeated call also counts as success.
    return sodium_init() >= 0;
}

bool PasswordHasher::hash(std::string_view password, std::string& out) const {
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(text, password.data(), password.size(), m_opsLimit, m_memoryLimit) != 0)
        return false;
    // The text is NUL-terminated, so assign stops at its end. On failure out keeps its old value.
    out.assign(text);
    // A plain memset of a buffer about to go out of scope could be optimised away.
    sodium_memzero(text, sizeof text);
    return true;
}

bool PasswordHasher::verify(std::string_view storedHash, std::string_view password) const {
    // crypto_pwhash_str_verify wants a NUL-terminated hash that fits its buffer.
    if (storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES) return false;
    // The zero fill supplies the terminator, since the size check leaves at least one byte free.
    char text[crypto_pwhash_STRBYTES] = {};
    std::memcpy(text, storedHash.data(), storedHash.size());
    return crypto_pwhash_str_verify(text, password.data(), password.size()) == 0;
}

}  // namespace devserver
