// Small text helpers shared by every subsystem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvorn {

// A text in double quotes, with a backslash before each quote and backslash
// and with control characters, invalid UTF-8 bytes and other non-printable
// characters written as escapes (\t, \n, \x01, \u0085): the %q of the
// user-facing messages.
std::string quote(std::string_view s);

// Text for a terminal: every control character is written as an escape
// so that no outside text (a page title, a process name) can drive it. C0
// controls and DEL become \xNN, the C1 controls U+0080..U+009F \u00NN, and a
// byte that is not part of valid UTF-8 \xNN, which covers C1 sent as one
// raw byte (0x9B is CSI on terminals that read 8-bit controls).
std::string terminalSafe(std::string_view text);

// Appends one code point (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// UTF-16 text (as Windows hands it out) in UTF-8, over its whole length;
// an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view s);

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD.
std::string validUtf8(std::string_view s);

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes there are not a valid, shortest-form sequence.
std::size_t utf8Length(std::string_view s, std::size_t i, char32_t& cp);

// The length of the white-space character at s[i], 0 when there is none.
// White space is Unicode's: the ASCII controls and space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (what a
// page title or a pasted host may carry); an invalid byte is never space.
std::size_t whiteSpaceAt(std::string_view s, std::size_t i);

// Splits at white space and joins the pieces with single spaces.
std::string collapseWhiteSpace(std::string_view s);

// Removes white space from both ends.
std::string_view trimWhiteSpace(std::string_view s);

// The value of one hexadecimal digit (either case), -1 for any other byte.
int hexDigitValue(char c);

// Decimal integer parse that accepts nothing but the whole text.
std::optional<std::int64_t> parseInt(std::string_view s);

// The value of an environment variable as UTF-8, empty when unset.
std::string getEnv(const char* name);

// What an error code stands for, in UTF-8 (on Windows the standard
// library words system errors in the ANSI code page, which is not UTF-8 on
// most non-English systems).
std::string errorText(const std::error_code& ec);

// Converts between the UTF-8 texts used throughout and file-system paths
// (which are UTF-16 on Windows). Never throws: on Windows a name that is not
// valid Unicode (NTFS allows an unpaired surrogate) gets U+FFFD in its
// place, as does a byte sequence that is not UTF-8 on the way in; on Linux
// the bytes pass through unchanged.
std::filesystem::path pathFromUtf8(std::string_view s);
std::string pathToUtf8(const std::filesystem::path& p);

// The current local time formatted with strftime's format.
std::string localTimeText(const char* format);

// Lower-cases ASCII letters only; program names and header values are
// compared this way.
std::string asciiLower(std::string_view s);

}  // namespace kelvorn
