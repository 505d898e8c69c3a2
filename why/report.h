// The port check's answer for a terminal and as the JSON of /api/why.
#pragma once

#include <string>

#include "why/verdict.h"

namespace kelvorn {

// One short block per address (its verdict, then a reason to a line), the
// sources that could not be checked once, then the advice line. Text from rows is shown with control characters escaped.
std::string whyText(const WhyAnswer& a);

// {"addresses": [...], "advice": …, "free": …, "holders": [...], "port": …,
// "proto": …}, each address as addr, free, available, reasons, each
// reason as kind, text, pid, process, and each holder as pid, process,
// addr.
std::string whyJson(const WhyAnswer& a);

}  // namespace kelvorn
