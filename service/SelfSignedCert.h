#pragma once
// The service's own TLS certificate for 127.0.0.1 and localhost, made on first start and kept.
#include <filesystem>
#include <string>

namespace parlo::service {

struct CertFiles {
    std::filesystem::path cert;  // PEM; also the file a client should trust
    std::filesystem::path key;   // PEM, readable by the owner only
};

// DIR/tls/cert.pem and key.pem: kept when both exist, else created (EC P-256, ten years).
// False with `error` set on failure.
bool EnsureSelfSignedCert(const std::filesystem::path& dataDir, CertFiles& files, std::string& error);

}  // namespace parlo::service
