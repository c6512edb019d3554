#pragma once
// Salted, slow password hashes (PBKDF2-HMAC-SHA256) for the member records.
#include <string>

namespace parlo::service {

struct PasswordHash {
    std::string salt;  // hex
    int iterations = 0;
    std::string hash;  // hex
};

inline constexpr int kPasswordIterations = 200000;

PasswordHash HashPassword(const std::string& password, int iterations = kPasswordIterations);
// Constant-time comparison with the stored hash.
bool VerifyPassword(const std::string& password, const PasswordHash& stored);
// Spends the same time as a verification, so that an unknown id cannot be told from a wrong password.
void BurnPasswordTime(const std::string& password);

std::string ToHex(const unsigned char* data, size_t size);
std::string Sha256Hex(const std::string& text);

}  // namespace parlo::service
