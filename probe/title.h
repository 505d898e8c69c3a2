// The title rules: the one line of text that names a web page for the user.
#pragma once

#include <string>
#include <string_view>

namespace kelvorn {

// The title of a page from the body bytes that were read and the response's
// Content-Type, by the title rules: <title> element, JSON body, short body.
// Always valid UTF-8: a byte sequence that is not becomes U+FFFD, and a
// title cut to its length is cut between characters.
std::string pageTitle(std::string_view body, std::string_view contentType);

// The raw text of the first <title> element, matched case-insensitively and
// across line breaks; false when there is none.
bool findTitle(std::string_view body, std::string_view& title);

// Decodes HTML character references: the HTML5 named set and numeric ones.
std::string decodeEntities(std::string_view s);

}  // namespace kelvorn
