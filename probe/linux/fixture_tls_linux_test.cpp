// TLS for the test server, on OpenSSL, with a self-signed certificate made
// when the first TLS connection arrives (nothing checked in, nothing that
// expires).
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <csignal>

#include "tests/support/fixture_server.h"

namespace kelvorn::testing {
namespace {

// A client that hangs up mid-body must not end the test run with SIGPIPE.
const bool kNoSigpipe = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

SSL_CTX* serverContext() {
  static SSL_CTX* ctx = [] {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("fixture.invalid"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(c, cert);
    SSL_CTX_use_PrivateKey(c, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return c;
  }();
  return ctx;
}

class TlsStream final : public FixtureStream {
 public:
  explicit TlsStream(SSL* ssl) : ssl_(ssl) {}
  ~TlsStream() override {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  long read(char* buf, std::size_t len) override {
    return SSL_read(ssl_, buf, static_cast<int>(len));
  }
  long write(const char* buf, std::size_t len) override {
    return SSL_write(ssl_, buf, static_cast<int>(len));
  }

 private:
  SSL* ssl_;
};

}  // namespace

bool tlsFixtureAvailable() { return true; }

std::unique_ptr<FixtureStream> tlsServerStream(std::intptr_t sock) {
  SSL* ssl = SSL_new(serverContext());
  SSL_set_fd(ssl, static_cast<int>(sock));
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return nullptr;
  }
  return std::make_unique<TlsStream>(ssl);
}

}  // namespace kelvorn::testing
