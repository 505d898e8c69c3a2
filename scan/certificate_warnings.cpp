#include "scan/certificate_warnings.h"

namespace kelvorn {

void CertificateWarnings::checkOne(const Row& row, const std::string& key, std::int64_t now,
                                   EventLog& log) {
  const Probe::Certificate& cert = row.probe.Cert;
  if (cert.empty() || cert.Expires == 0) return;
  Told& m = told_[key];
  // A renewed certificate starts afresh.
  if (m.expires != cert.Expires) m = Told{cert.Expires};
  const std::int64_t left = cert.Expires - now;
  if (left < 0) {
    if (m.expiredTold) return;
    m.expiredTold = true;
    log.certificateExpired(row);
  } else if (left < kWarnSeconds) {
    if (m.warnedAt != 0 && now - m.warnedAt < kRewarnSeconds) return;
    m.warnedAt = now;
    log.certificateExpiring(row, left);
  }
}

}  // namespace kelvorn
