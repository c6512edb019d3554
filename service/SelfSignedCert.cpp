/*
 * Provides a TLS key and certificate for the local service, making them on first use.
 * EnsureSelfSignedCert() fills in the paths and returns at once when both files exist; otherwise
 * it builds a certificate in memory, signs it with its own new key and writes both as PEM. The
 * smart pointers free the OpenSSL objects on every return path.
 */
#include "service/SelfSignedCert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "service/FileUtil.h"

namespace parlo::service {
namespace {

// The free function is part of the type, so these pointers store no deleter and stay as small as
// raw ones.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

bool AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject, as it signs itself. The "hash" value for the key
    // identifier is computed from the subject's public key, so the key must be set before.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext() stores a copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

std::string ToPem(auto write) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get())) return {};
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed on return.
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace

bool EnsureSelfSignedCert(const std::filesystem::path& dataDir, CertFiles& files, std::string& error) {
    auto dir = dataDir / "tls";
    files.cert = dir / "cert.pem";
    files.key = dir / "key.pem";
    std::error_code ec;
    // Both files are needed. If either is gone, a new pair replaces what is left, since an old key
    // would not match a new certificate.
    if (std::filesystem::exists(files.cert, ec) && std::filesystem::exists(files.key, ec)) return true;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string();
        return false;
    }

    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) {
        error = "cannot create a key";
        return false;
    }
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    ok = ok && X509_set_version(cert.get(), 2) == 1;
    // Valid from an hour ago, so that a client whose clock runs a little behind still accepts it.
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    ok = ok && X509_set_pubkey(cert.get(), key.get()) == 1;
    X509_NAME* name = X509_get_subject_name(cert.get());
    ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>("Parlo bundled service"), -1, -1, 0);
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                          -1, -1, 0);
    // The issuer is a copy of the subject, so this comes after both name entries.
    ok = ok && X509_set_issuer_name(cert.get(), name) == 1;
    // Its own trust anchor, and valid for the loopback names a client uses.
    ok = ok && AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    ok = ok && AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), NID_subject_key_identifier, "hash");
    ok = ok && AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it. Success returns the signature's length, hence the test for more than 0.
    ok = ok && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!ok) {
        error = "cannot make the certificate";
        return false;
    }

    // No cipher is given, so the service can load the key without a passphrase; the file is
    // therefore written with mode 0600, for its owner only.
    std::string keyPem = ToPem(
        [&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
    std::string certPem = ToPem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()) == 1; });
    // The key first: a certificate on disk always has its key.
    if (keyPem.empty() || certPem.empty() || !WriteFileAtomically(files.key, keyPem, 0600) ||
        !WriteFileAtomically(files.cert, certPem, 0644)) {
        error = "cannot write the certificate files in " + dir.string();
        return false;
    }
    return true;
}

}  // namespace parlo::service
