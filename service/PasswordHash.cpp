/*
 * Turns passwords into salted PBKDF2 hashes and checks passwords against them. HashPassword() and
 * VerifyPassword() share Derive(), and salt and hash travel as hex so that they fit a text record.
 * The iteration count is stored with each hash, so records made with another count still verify
 * after the default changes. A failing OpenSSL call throws instead of giving a weak or empty
 * result.
 */
#include "service/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace parlo::service {
namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// Odd length or a character that is not a hex digit gives an empty result, never a partial one.
// "4f" becomes 4 * 16 + 15 = 79.
std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    if (hex.size() % 2) return out;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

std::vector<unsigned char> Derive(const std::string& password, const std::vector<unsigned char>& salt, int iterations) {
    std::vector<unsigned char> out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                          out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

}  // namespace

std::string ToHex(const unsigned char* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x4f gives "4f", which FromHex() reads back.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::string Sha256Hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return ToHex(md, len);
}

PasswordHash HashPassword(const std::string& password, int iterations) {
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw std::runtime_error("no random bytes");
    auto hash = Derive(password, salt, iterations);
    return {ToHex(salt.data(), salt.size()), iterations, ToHex(hash.data(), hash.size())};
}

bool VerifyPassword(const std::string& password, const PasswordHash& stored) {
    auto salt = FromHex(stored.salt);
    auto expected = FromHex(stored.hash);
    // A damaged record is refused here. The length check also matters below, where kHashBytes are
    // read from both buffers.
    if (salt.empty() || expected.size() != kHashBytes || stored.iterations < 1) return false;
    auto actual = Derive(password, salt, stored.iterations);
    return CRYPTO_memcmp(actual.data(), expected.data(), kHashBytes) == 0;
}

void BurnPasswordTime(const std::string& password) {
    std::vector<unsigned char> salt(kSaltBytes, 0);
    // The result is dropped; only the work counts. It equals that of a record made with the
    // default iteration count.
    Derive(password, salt, kPasswordIterations);
}

}  // namespace parlo::service
