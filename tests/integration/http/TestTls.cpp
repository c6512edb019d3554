/*
 * Makes a short-lived P-256 key and a self-signed certificate, and turns accepted sockets into TLS
 * streams with them. The constructor writes the certificate to disk for the client and loads it
 * with the key into one server context. The function returned by Streams does the handshake on a
 * descriptor and wraps the session in a stream. It shares ownership of the context, which is freed
 * with its last owner.
 */
#include "TestTls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace parlo::test {

struct TestTls::Impl {
    SSL_CTX* ctx = nullptr;
    ~Impl() { SSL_CTX_free(ctx); }
};

namespace {

class TlsStream : public RawStream {
public:
    explicit TlsStream(SSL* ssl) : ssl_(ssl) {}
    ~TlsStream() override {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    long Read(char* buffer, size_t size) override {
        // OpenSSL takes an int length, so one call is capped at 1 MiB; callers must expect short
        // counts.
        const int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)));
        if (n > 0) return n;
        // Only the peer's TLS close notice counts as a clean end; a connection that just drops
        // gives -1.
        return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    long Write(const char* data, size_t size) override {
        const int n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
        return n > 0 ? n : -1;
    }

private:
    SSL* ssl_;
};

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestTls::TestTls(const std::filesystem::path& certFile) : impl_(std::make_shared<Impl>()) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key != nullptr, "key");
    X509* cert = X509_new();
    Check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    const char* extensions[][2] = {{"basicConstraints", "critical,CA:TRUE"},
                                   {"keyUsage", "critical,digitalSignature,keyCertSign"},
                                   {"subjectAltName", "IP:127.0.0.1"}};
    for (const auto& ext : extensions) {
        X509_EXTENSION* e = X509V3_EXT_nconf(nullptr, &v3, ext[0], ext[1]);
        Check(e != nullptr, ext[0]);
        // X509_add_ext stores a copy, so ours is freed right after.
        X509_add_ext(cert, e, -1);
        X509_EXTENSION_free(e);
    }
    // Signing comes last because the signature covers all fields set above.
    Check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");

    FILE* out = std::fopen(certFile.c_str(), "w");
    Check(out != nullptr, "file");
    PEM_write_X509(out, cert);
    std::fclose(out);

    impl_->ctx = SSL_CTX_new(TLS_server_method());
    Check(impl_->ctx && SSL_CTX_use_certificate(impl_->ctx, cert) == 1 && SSL_CTX_use_PrivateKey(impl_->ctx, key) == 1,
          "context");
    // The context holds its own references to both.
    X509_free(cert);
    EVP_PKEY_free(key);
}

TestTls::~TestTls() = default;

std::function<std::unique_ptr<RawStream>(int fd)> TestTls::Streams() {
    auto impl = impl_;  // the server's threads may outlive a moved-from owner
    return [impl](int fd) -> std::unique_ptr<RawStream> {
        SSL* ssl = SSL_new(impl->ctx);
        if (!ssl) return nullptr;
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            // Errors left in this thread's queue could make a later SSL_get_error report the wrong
            // cause.
            ERR_clear_error();
            return nullptr;
        }
        return std::make_unique<TlsStream>(ssl);
    };
}

}  // namespace parlo::test
