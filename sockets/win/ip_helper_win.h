// IP Helper's owner-PID tables, read with a learned size. Windows only.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "sockets/records.h"

namespace kelvorn {

using TableFn = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, int, ULONG);
DWORD WINAPI tcpTable(PVOID buf, PDWORD size, BOOL sort, ULONG family, int cls, ULONG reserved);
DWORD WINAPI udpTable(PVOID buf, PDWORD size, BOOL sort, ULONG family, int cls, ULONG reserved);

// The table of one family and class (sockets/table_read.h), or why it
// could not be read.
std::expected<std::vector<std::byte>, std::string> extendedTable(TableFn fn, Family family,
                                                                 int tableClass);

}  // namespace kelvorn
