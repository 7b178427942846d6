// Test CA of the HTTPS side on GnuTLS.
#include "devserver/TestAuthority.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/Log.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

// Keeps a self-signed CA and a server certificate with its key as three PEM files in one
// directory, and reuses them while they suit the given address and time. ensureTestAuthority
// prepares the directory, reads the files and passes them to problemOf; a non-empty answer leads
// to generate and then to three writeFile calls. The CA's private key exists only inside generate,
// so nothing can be signed by that CA later and the set is always replaced as a whole. Failures
// travel up as false, and the outer functions add the error text.
constexpr int64_t kDay = 86400;
constexpr int64_t kCaDays = 365;
constexpr int64_t kServerDays = 90;
// The server certificate is the one that falls due first: with 90 days of life and renewal at 7
// days left, a set is remade once it is more than 83 days old.
constexpr int64_t kRenewDays = 7;

struct CrtDeleter {
    void operator()(gnutls_x509_crt_int* crt) const { gnutls_x509_crt_deinit(crt); }
};
struct KeyDeleter {
    void operator()(gnutls_x509_privkey_int* key) const { gnutls_x509_privkey_deinit(key); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;
using Key = std::unique_ptr<gnutls_x509_privkey_int, KeyDeleter>;

// A failed init gives an empty pointer instead of an error code, so callers must test the result
// before using get().
Crt newCrt() {
    gnutls_x509_crt_t crt = nullptr;
    return Crt(gnutls_x509_crt_init(&crt) == GNUTLS_E_SUCCESS ? crt : nullptr);
}

Key newKey() {
    gnutls_x509_privkey_t key = nullptr;
    return Key(gnutls_x509_privkey_init(&key) == GNUTLS_E_SUCCESS ? key : nullptr);
}

// Text of 1 MiB or more is refused, after it has been read. An empty file counts as read and is
// rejected later, when its PEM is parsed.
bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && text.size() < (1 << 20);
}

// Private temporary file, then chmod and rename: a reader never sees half a file.
bool writeFile(const std::string& path, const std::string& content, mode_t mode, std::string& error) {
    // mkstemp overwrites the six X in place, so this string then holds the real name. The file
    // lies beside its target because rename replaces atomically only within one file system.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    // mkstemp creates the file for the owner alone. The final mode is set on the descriptor before
    // any content is written, and unlike a creation mode it is not narrowed by the umask.
    bool ok = ::fchmod(descriptor, mode) == 0;
    while (ok && written < content.size()) {
        // write may accept only part of the data, so the loop goes on from the count reached. An
        // interrupted call is repeated, while a result of 0 ends the loop as a failure instead of
        // spinning.
        const ssize_t result = ::write(descriptor, content.data() + written, content.size() - written);
        if (result < 0 && errno == EINTR) continue;
        ok = result > 0;
        if (ok) written += static_cast<size_t>(result);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    ok = ok && ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The datum borrows the string's bytes without copying, so text must outlive it and stay
// unchanged. The const_cast is there only because the GnuTLS struct has a non-const pointer; the
// imports here just read.
gnutls_datum_t datumOf(const std::string& text) {
    gnutls_datum_t datum;
    datum.data = reinterpret_cast<unsigned char*>(const_cast<char*>(text.data()));
    datum.size = static_cast<unsigned>(text.size());
    return datum;
}

// For buffers that GnuTLS allocated: the bytes are copied out, then released with gnutls_free, the
// counterpart of the library's allocator. The pointer is cleared so that the datum cannot be used
// or freed again.
std::string takeDatum(gnutls_datum_t& datum) {
    std::string text(reinterpret_cast<const char*>(datum.data), datum.size);
    gnutls_free(datum.data);
    datum.data = nullptr;
    return text;
}

// The address as the bytes of an IP SAN; false for a text that is no numeric address.
bool addressBytes(const std::string& address, std::string& bytes) {
    unsigned char buffer[16];
    if (::inet_pton(AF_INET, address.c_str(), buffer) == 1) {
        bytes.assign(reinterpret_cast<const char*>(buffer), 4);
        return true;
    }
    if (::inet_pton(AF_INET6, address.c_str(), buffer) == 1) {
        bytes.assign(reinterpret_cast<const char*>(buffer), 16);
        return true;
    }
    return false;
}

// A serial is a signed DER integer, hence the work on its first byte: FF becomes 7F, and 80
// becomes 01. Random serials also keep remade certificates apart, although their issuer name stays
// the same.
bool setSerial(gnutls_x509_crt_t crt) {
    unsigned char serial[16];
    if (gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial) != 0) return false;
    serial[0] &= 0x7F;  // a positive number
    serial[0] |= 0x01;  // without a leading zero byte
    return gnutls_x509_crt_set_serial(crt, serial, sizeof serial) == GNUTLS_E_SUCCESS;
}

// Replaces whatever key held with a new P-256 key. On false, key may be empty or hold a handle
// without a usable key.
bool generateKey(Key& key) {
    key = newKey();
    return key && gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                               GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1),
                                               0) == GNUTLS_E_SUCCESS;
}

// Fills in what both certificates share but does not sign. Version 3 is required for the
// extensions that generate adds afterwards.
bool setCommon(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key, const char* dn, int64_t now, int64_t days) {
    const char* dnError = nullptr;
    return gnutls_x509_crt_set_version(crt, 3) == GNUTLS_E_SUCCESS && setSerial(crt) &&
           gnutls_x509_crt_set_dn(crt, dn, &dnError) == GNUTLS_E_SUCCESS &&
           gnutls_x509_crt_set_key(crt, key) == GNUTLS_E_SUCCESS &&
           // A minute back, so that a client whose clock is a little behind accepts it at once.
           gnutls_x509_crt_set_activation_time(crt, static_cast<time_t>(now - 60)) == GNUTLS_E_SUCCESS &&
           gnutls_x509_crt_set_expiration_time(crt, static_cast<time_t>(now + days * kDay)) ==
               GNUTLS_E_SUCCESS;
}

// The id is a hash of the certificate's public key, so setCommon must have set that key first.
// size goes in as the buffer's capacity and comes back as the length used, 20 bytes for SHA-1.
bool subjectKeyId(gnutls_x509_crt_t crt, std::string& id) {
    unsigned char buffer[64];
    size_t size = sizeof buffer;
    if (gnutls_x509_crt_get_key_id(crt, GNUTLS_KEYID_USE_SHA1, buffer, &size) != GNUTLS_E_SUCCESS)
        return false;
    id.assign(reinterpret_cast<const char*>(buffer), size);
    return true;
}

bool exportCrt(gnutls_x509_crt_t crt, std::string& pem) {
    gnutls_datum_t datum{};
    if (gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &datum) != GNUTLS_E_SUCCESS) return false;
    pem = takeDatum(datum);
    return true;
}

bool generate(const std::string& address, int64_t now, std::string& caPem, std::string& certificatePem,
              std::string& keyPem) {
    std::string ip;
    // Checked before the keys are made, since the address has to go into the certificate as bytes.
    // A host name such as "localhost" therefore fails here.
    if (!addressBytes(address, ip)) return false;
    Key caKey;
    Key serverKey;
    if (!generateKey(caKey) || !generateKey(serverKey)) return false;
    Crt ca = newCrt();
    Crt server = newCrt();
    if (!ca || !server) return false;
    std::string caId;
    std::string serverId;
    static const char kLocalhost[] = "localhost";
    // The order in this chain matters. A signature covers the certificate as it stands, so every
    // field and extension must be set before gnutls_x509_crt_sign2. The CA is finished first
    // because the server certificate takes its issuer name from it, and its authority key id must
    // equal caId. The first failing call stops the rest.
    const bool made =
        setCommon(ca.get(), caKey.get(), "CN=mahjong-devserver test CA,O=mahjong-devserver", now, kCaDays) &&
        gnutls_x509_crt_set_basic_constraints(ca.get(), 1, -1) == GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_set_key_usage(ca.get(), GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN) ==
            GNUTLS_E_SUCCESS &&
        subjectKeyId(ca.get(), caId) &&
        gnutls_x509_crt_set_subject_key_id(ca.get(), caId.data(), caId.size()) == GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_sign2(ca.get(), ca.get(), caKey.get(), GNUTLS_DIG_SHA256, 0) == GNUTLS_E_SUCCESS &&
        setCommon(server.get(), serverKey.get(), "CN=mahjong-devserver,O=mahjong-devserver", now,
                  kServerDays) &&
        gnutls_x509_crt_set_basic_constraints(server.get(), 0, -1) == GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_set_key_usage(server.get(), GNUTLS_KEY_DIGITAL_SIGNATURE) == GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_set_key_purpose_oid(server.get(), GNUTLS_KP_TLS_WWW_SERVER, 0) == GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_set_subject_alt_name(server.get(), GNUTLS_SAN_IPADDRESS, ip.data(),
                                             static_cast<unsigned>(ip.size()),
                                             GNUTLS_FSAN_APPEND) == GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_set_subject_alt_name(server.get(), GNUTLS_SAN_DNSNAME, kLocalhost,
                                             sizeof kLocalhost - 1, GNUTLS_FSAN_APPEND) == GNUTLS_E_SUCCESS &&
        subjectKeyId(server.get(), serverId) &&
        gnutls_x509_crt_set_subject_key_id(server.get(), serverId.data(), serverId.size()) ==
            GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_set_authority_key_id(server.get(), caId.data(), caId.size()) == GNUTLS_E_SUCCESS &&
        gnutls_x509_crt_sign2(server.get(), ca.get(), caKey.get(), GNUTLS_DIG_SHA256, 0) ==
            GNUTLS_E_SUCCESS &&
        exportCrt(ca.get(), caPem) && exportCrt(server.get(), certificatePem);
    if (!made) return false;
    gnutls_datum_t datum{};
    // Only the server's key is exported; caKey is destroyed on return. The output texts may be
    // partly filled when the result is false.
    if (gnutls_x509_privkey_export2(serverKey.get(), GNUTLS_X509_FMT_PEM, &datum) != GNUTLS_E_SUCCESS)
        return false;
    keyPem = takeDatum(datum);
    return true;
}

bool importCrt(const std::string& pem, Crt& crt) {
    crt = newCrt();
    const gnutls_datum_t datum = datumOf(pem);
    return crt && gnutls_x509_crt_import(crt.get(), &datum, GNUTLS_X509_FMT_PEM) == GNUTLS_E_SUCCESS;
}

// Why the set on disk cannot serve address at now; empty when it can.
std::string problemOf(const std::string& caPem, const std::string& certificatePem, const std::string& keyPem,
                      const std::string& address, int64_t now) {
    // The checks run from parsing to names and the first failure is returned, so later ones can
    // rely on readable certificates and a readable key.
    Crt ca;
    Crt server;
    if (!importCrt(caPem, ca) || !importCrt(certificatePem, server)) return "unreadable certificate";
    Key key = newKey();
    const gnutls_datum_t keyDatum = datumOf(keyPem);
    if (!key || gnutls_x509_privkey_import(key.get(), &keyDatum, GNUTLS_X509_FMT_PEM) != GNUTLS_E_SUCCESS)
        return "unreadable key";
    const int64_t renewBefore = now + kRenewDays * kDay;
    // GnuTLS reports an unreadable expiry as -1, which is below renewBefore and so also leads to a
    // new set.
    if (gnutls_x509_crt_get_expiration_time(ca.get()) < renewBefore ||
        gnutls_x509_crt_get_expiration_time(server.get()) < renewBefore)
        return "due within 7 days";
    // Catches a set made under a later clock, for example when the system time was set back by
    // more than the minute that setCommon allows.
    if (gnutls_x509_crt_get_activation_time(ca.get()) > now ||
        gnutls_x509_crt_get_activation_time(server.get()) > now)
        return "not yet valid";
    // The dates were already compared with the now parameter, so GnuTLS is told not to check them
    // against the system clock. The call can succeed and still reject the certificate, which shows
    // only in status.
    gnutls_x509_crt_t issuers[] = {ca.get()};
    unsigned status = 0;
    if (gnutls_x509_crt_verify(server.get(), issuers, 1, GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status) !=
            GNUTLS_E_SUCCESS ||
        status != 0)
        return "server certificate not signed by the CA";
    // Both ids are SHA-256 hashes of a public key, the second derived from the private key, so
    // equality means the two belong together.
    unsigned char certificateId[64];
    unsigned char keyId[64];
    size_t certificateIdSize = sizeof certificateId;
    size_t keyIdSize = sizeof keyId;
    if (gnutls_x509_crt_get_key_id(server.get(), GNUTLS_KEYID_USE_SHA256, certificateId,
                                   &certificateIdSize) != GNUTLS_E_SUCCESS ||
        gnutls_x509_privkey_get_key_id(key.get(), GNUTLS_KEYID_USE_SHA256, keyId, &keyIdSize) !=
            GNUTLS_E_SUCCESS ||
        certificateIdSize != keyIdSize || std::memcmp(certificateId, keyId, keyIdSize) != 0)
        return "key does not match the certificate";
    // A set made for one address is refused for another, so changing the address leads to new
    // certificates and a new CA.
    std::string ip;
    if (!addressBytes(address, ip) ||
        gnutls_x509_crt_check_ip(server.get(), reinterpret_cast<const unsigned char*>(ip.data()),
                                 static_cast<unsigned>(ip.size()), 0) == 0)
        return "not covering " + address;
    if (gnutls_x509_crt_check_hostname(server.get(), "localhost") == 0) return "not covering localhost";
    return "";
}

}  // namespace

std::string testAuthorityDirectory(const std::string& databasePath) {
    // Made absolute first because a bare file name has an empty parent path. "/data/dev.db" gives
    // "/data/tls", and "dev.db" gives tls in the current directory.
    const std::filesystem::path database = std::filesystem::absolute(databasePath);
    return (database.parent_path() / "tls").string();
}

bool ensureTestAuthority(const std::string& directory, const std::string& address, int64_t now,
                         TestAuthorityFiles& files, std::string& error) {
    files = {};
    std::error_code fsError;
    files.directory = std::filesystem::absolute(directory, fsError).string();
    if (fsError) {
        error = "cannot resolve " + directory;
        return false;
    }
    // Creates the last path component only, so a missing parent is an error. EEXIST says merely
    // that something has this name, which is why the type is checked next.
    if (::mkdir(files.directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + files.directory + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused here even when it points to a
    // directory.
    if (::lstat(files.directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = files.directory + " is not a folder";
        return false;
    }
    // An existing directory may have any mode, so it is brought to 0700 as well.
    if ((info.st_mode & 0777) != 0700 && ::chmod(files.directory.c_str(), 0700) != 0) {
        error = "cannot make " + files.directory + " private: " + std::strerror(errno);
        return false;
    }
    files.caPath = files.directory + "/ca.pem";
    files.certificatePath = files.directory + "/server.pem";
    files.keyPath = files.directory + "/server.key";

    std::string caPem;
    std::string problem;
    if (!readFile(files.caPath, caPem) || !readFile(files.certificatePath, files.certificatePem) ||
        !readFile(files.keyPath, files.keyPem))
        problem = "missing or unreadable";
    else
        problem = problemOf(caPem, files.certificatePem, files.keyPem, address, now);
    // Here the certificate and key texts in files come from the disk and remade is still false.
    if (problem.empty()) return true;

    Log::writef(LogLevel::Info, "devserver: test CA in %s: %s; making a new one", files.directory.c_str(),
                problem.c_str());
    // Overwrites all three texts, including any read from the old files.
    if (!generate(address, now, caPem, files.certificatePem, files.keyPem)) {
        error = "cannot make a test CA for " + address;
        return false;
    }
    // The key first and the CA last: a set interrupted half-way fails the check and is made again.
    if (!writeFile(files.keyPath, files.keyPem, 0600, error) ||
        !writeFile(files.certificatePath, files.certificatePem, 0644, error) ||
        !writeFile(files.caPath, caPem, 0644, error))
        return false;
    // Set only once all three files are in place.
    files.remade = true;
    return true;
}

}  // namespace devserver
