// WinHTTP hands over the certificate itself: the names come from
// CertGetNameStringW (the first common name, else the whole name in X.500
// form, made to read as on Linux by probe/certificate.h), the expiry from
// its NotAfter.
#include <windows.h>
// After windows.h, whose types they use.
#include <wincrypt.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "core/win/wide.h"
#include "probe/certificate.h"
#include "probe/win/server_certificate_win.h"

namespace kelvorn {
namespace {

struct CertificateFree {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// The name of the certificate's subject, or with CERT_NAME_ISSUER_FLAG its
// issuer, of one kind; empty when it has none.
std::string nameOf(PCCERT_CONTEXT cert, DWORD type, DWORD flags, void* kind) {
  // The count includes the closing NUL: 1 is an empty name.
  const DWORD need = CertGetNameStringW(cert, type, flags, kind, nullptr, 0);
  if (need <= 1) return {};
  std::wstring text(need, L'\0');
  const DWORD got = CertGetNameStringW(cert, type, flags, kind, text.data(), need);
  if (got <= 1) return {};
  text.resize(got - 1);
  return utf8FromWide(text);
}

std::string shown(PCCERT_CONTEXT cert, DWORD flags) {
  static char commonName[] = szOID_COMMON_NAME;
  std::string cn = nameOf(cert, CERT_NAME_ATTR_TYPE, flags, commonName);
  if (!cn.empty()) return cn;
  DWORD form = CERT_X500_NAME_STR;
  return shownName(parseX500Name(nameOf(cert, CERT_NAME_RDN_TYPE, flags, &form)));
}

}  // namespace

Probe::Certificate serverCertificate(void* request) {
  PCCERT_CONTEXT raw = nullptr;
  DWORD size = sizeof raw;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || !raw)
    return {};
  const Certificate cert(raw);
  if (!cert->pCertInfo) return {};
  Probe::Certificate c;
  c.Subject = shown(cert.get(), 0);
  c.Issuer = shown(cert.get(), CERT_NAME_ISSUER_FLAG);
  // FILETIME counts 100 ns steps from 1601; Unix seconds start in 1970.
  const FILETIME end = cert->pCertInfo->NotAfter;
  const auto ticks = (static_cast<std::uint64_t>(end.dwHighDateTime) << 32) | end.dwLowDateTime;
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
  c.Expires = static_cast<std::int64_t>(ticks / 10000000ULL) -
              static_cast<std::int64_t>(kUnixEpoch / 10000000ULL);
  c.SelfSigned = CertCompareCertificateName(X509_ASN_ENCODING, &cert->pCertInfo->Subject,
                                            &cert->pCertInfo->Issuer) != FALSE;
  return c;
}

}  // namespace kelvorn
