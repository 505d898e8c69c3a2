// Who a process runs as, from its access token: the account, and whether
// the token is elevated. Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

namespace kelvorn {

// The user of the process's token, as the bytes of a TOKEN_USER; empty
// when it cannot be read (the handle needs the limited query right).
std::vector<unsigned char> tokenUser(HANDLE process);

// Whether two TOKEN_USER byte records name the same account; false when
// either is empty.
bool sameUser(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

// The Remote Desktop session of the process's token (TokenSessionId); none
// when it cannot be read. Needs only the limited query right, which
// ProcessIdToSessionId does not promise to do with.
std::optional<DWORD> tokenSession(HANDLE process);

// Whether this process runs with an elevated token (an administrator's,
// after consent); false when that cannot be read.
bool runsElevated();

}  // namespace kelvorn
