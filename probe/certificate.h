// The leaf certificate of an HTTPS answer as rows carry it (Probe::Cert).
// The platform clients describe the certificate in their own words; these
// rules turn both into the same values for the same certificate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"

namespace kelvorn {

// One attribute of a distinguished name: its short key ("CN", "O", "ST",
// "emailAddress") and its value as UTF-8.
using NameAttribute = std::pair<std::string, std::string>;

// What a row shows of a name: the first common name, else the whole name
// as "KEY=value, KEY=value" in the certificate's own order.
std::string shownName(std::span<const NameAttribute> name);

// The attributes of a name in OpenSSL's one-line form, as libcurl hands
// it over ("O = Kelvorn Test, CN = localhost"), with its escapes
// ("\C3\A9", "\,") and quotes undone.
std::vector<NameAttribute> parseOneLineName(std::string_view text);

// The attributes of a name in Windows' X.500 form without quoting ("O=x,
// S=y, E=z"), with Windows' keys turned into OpenSSL's ("S" is "ST", "E"
// is "emailAddress").
std::vector<NameAttribute> parseX500Name(std::string_view text);

// A certificate date as libcurl writes it, "Dec 22 08:28:03 2026 GMT" or
// "2026-12-22 08:28:03 GMT", in Unix seconds.
std::optional<std::int64_t> parseCertificateDate(std::string_view text);

// The certificate from libcurl's "name:value" lines of the leaf
// ("Subject:", "Issuer:", "Expire date:"); empty without a subject.
Probe::Certificate certificateFromLines(std::span<const std::string> lines);

}  // namespace kelvorn
