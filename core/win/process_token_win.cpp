#include "core/win/process_token.h"

#include "core/win/handle.h"

namespace kelvorn {
namespace {

UniqueHandle openToken(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return UniqueHandle();
  return UniqueHandle(raw);
}

}  // namespace

std::vector<unsigned char> tokenUser(HANDLE process) {
  UniqueHandle token = openToken(process);
  if (!token) return {};
  // The first call tells the size: a TOKEN_USER and the SID it points to.
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) return {};
  return buf;
}

bool sameUser(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() < sizeof(TOKEN_USER) || b.size() < sizeof(TOKEN_USER)) return false;
  return EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
                  reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid) != 0;
}

std::optional<DWORD> tokenSession(HANDLE process) {
  UniqueHandle token = openToken(process);
  if (!token) return std::nullopt;
  DWORD session = 0, size = 0;
  if (!GetTokenInformation(token.get(), TokenSessionId, &session, sizeof session, &size))
    return std::nullopt;
  return session;
}

bool runsElevated() {
  UniqueHandle token = openToken(GetCurrentProcess());
  if (!token) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
    return false;
  return elevation.TokenIsElevated != 0;
}

}  // namespace kelvorn
