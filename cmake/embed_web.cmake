# Turns the page's files into one C++ source of byte arrays, so the program
# serves its page from memory and never reads the web folder at run time.
#
# cmake -DOUT=<file.cpp> -DFILES=<a;b;...> [-DTOKEN=<name> -DVALUE=<expr>
#       -DHEADER=<header>] -P embed_web.cmake
# FILES holds full paths; each file is embedded under its own name.
# Where a file says @TOKEN@, the program's page says the decimal digits of
# VALUE, a count the C++ code knows at compile time (HEADER declares it):
# the generated source works them out when it is compiled, so the page can
# never fall out of step with the program.

cmake_minimum_required(VERSION 3.25)

if(NOT OUT OR NOT DEFINED FILES)
  message(FATAL_ERROR "embed_web.cmake needs OUT and FILES")
endif()
if(DEFINED TOKEN AND (NOT VALUE OR NOT HEADER))
  message(FATAL_ERROR "embed_web.cmake needs VALUE and HEADER with TOKEN")
endif()

# The hex digits of some bytes as the body of a C++ array initialiser;
# sixteen bytes to a line keeps the generated file readable in a diff.
function(byte_list hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The arguments of joined() for a file's hex digits: its pieces between the
# token's places, with the value's digits at each place. A match that
# starts within a byte is none.
function(pieces_around hex tokhex out)
  string(LENGTH "${tokhex}" toklen)
  set(args "")
  set(piece "")
  while(TRUE)
    string(FIND "${hex}" "${tokhex}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR odd "${at} % 2")
    if(odd)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${hex}" 0 ${at} head)
      string(APPEND piece "${head}")
    else()
      string(SUBSTRING "${hex}" 0 ${at} head)
      string(APPEND piece "${head}")
      string(LENGTH "${piece}" digits)
      math(EXPR size "${digits} / 2")
      byte_list("${piece}" bytes)
      string(APPEND args "std::array<unsigned char, ${size}>{\n  ${bytes}},\n  kValueDigits,\n  ")
      set(piece "")
      math(EXPR at "${at} + ${toklen}")
    endif()
    string(SUBSTRING "${hex}" ${at} -1 hex)
  endwhile()
  string(APPEND piece "${hex}")
  string(LENGTH "${piece}" digits)
  math(EXPR size "${digits} / 2")
  byte_list("${piece}" bytes)
  string(APPEND args "std::array<unsigned char, ${size}>{\n  ${bytes}}")
  set(${out} "${args}" PARENT_SCOPE)
endfunction()

set(tokhex "")
if(DEFINED TOKEN)
  string(HEX "@${TOKEN}@" tokhex)
  string(TOLOWER "${tokhex}" tokhex)
endif()

set(arrays "")
set(entries "")
set(names "")
foreach(path ${FILES})
  get_filename_component(name ${path} NAME)
  list(APPEND names ${name})
  set(path_of_${name} ${path})
endforeach()
# Sorted by byte value, so the lookup can search by halves.
list(SORT names COMPARE STRING CASE SENSITIVE)

set(index 0)
foreach(name ${names})
  file(READ ${path_of_${name}} hex HEX)
  set(spliced FALSE)
  if(tokhex)
    string(FIND "${hex}" "${tokhex}" at)
    if(NOT at EQUAL -1)
      set(spliced TRUE)
    endif()
  endif()
  if(spliced)
    pieces_around("${hex}" "${tokhex}" args)
    string(APPEND arrays "constexpr auto file${index} = joined(\n  ${args});\n\n")
    string(APPEND entries "    {\"${name}\", file${index}.data(), file${index}.size()},\n")
  else()
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    byte_list("${hex}" bytes)
    # A trailing zero keeps even an empty file a legal array.
    string(APPEND arrays "static const unsigned char file${index}[] = {\n  ${bytes}0x00};\n\n")
    string(APPEND entries "    {\"${name}\", file${index}, ${size}},\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

set(splice "")
set(splice_include "")
if(DEFINED TOKEN)
  set(splice_include "#include \"${HEADER}\"\n")
  set(splice "// The decimal digits of N, as bytes of the page.
template <std::size_t N>
consteval auto decimal() {
  constexpr std::size_t len = [] {
    std::size_t d = 1;
    for (std::size_t n = N; n >= 10; n /= 10) ++d;
    return d;
  }();
  std::array<unsigned char, len> out{};
  std::size_t n = N;
  for (std::size_t i = len; i-- > 0; n /= 10) out[i] = static_cast<unsigned char>('0' + n % 10);
  return out;
}

// One file from its pieces, in order.
template <std::size_t... Ns>
consteval auto joined(const std::array<unsigned char, Ns>&... parts) {
  std::array<unsigned char, (Ns + ... + 0)> out{};
  std::size_t at = 0;
  auto put = [&](const auto& part) {
    for (unsigned char c : part) out[at++] = c;
  };
  (put(parts), ...);
  return out;
}

// What the files say where they have @${TOKEN}@.
constexpr auto kValueDigits = decimal<(${VALUE})>();

")
endif()

set(text "// Generated from the web folder by cmake/embed_web.cmake; do not edit.
#include \"web/embedded.h\"
${splice_include}
#include <algorithm>
#include <array>
#include <cstddef>

namespace kelvorn {
namespace {

${splice}${arrays}struct Entry {
  std::string_view name;
  const unsigned char* data;
  std::size_t size;
};

constexpr Entry kFiles[] = {
${entries}    {\"\", nullptr, 0},
};
constexpr std::size_t kCount = sizeof kFiles / sizeof kFiles[0] - 1;

}  // namespace

std::optional<std::string_view> webFile(std::string_view name) {
  const Entry* end = kFiles + kCount;
  const Entry* it = std::lower_bound(kFiles, end, name, [](const Entry& e, std::string_view n) { return e.name < n; });
  if (it == end || it->name != name) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(it->data), it->size);
}

std::vector<std::string_view> webFileNames() {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < kCount; ++i) out.push_back(kFiles[i].name);
  return out;
}

}  // namespace kelvorn
")

file(WRITE ${OUT} "${text}")
