# Turns the page's files into one C++ source of byte arrays, so the program
# serves its page from memory and never reads the web folder at run time.
#
# cmake -DOUT=<file.cpp> -DFILES=<a;b;...> -P embed_web.cmake
# FILES holds full paths; each file is embedded under its own name.

if(NOT OUT OR NOT DEFINED FILES)
  message(FATAL_ERROR "embed_web.cmake needs OUT and FILES")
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
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Sixteen bytes to a line keeps the generated file readable in a diff.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  # A trailing zero keeps even an empty file a legal array.
  string(APPEND arrays "static const unsigned char file${index}[] = {\n  ${bytes}0x00};\n\n")
  string(APPEND entries "    {\"${name}\", file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from the web folder by cmake/embed_web.cmake; do not edit.
#include \"web/embedded.h\"

#include <algorithm>
#include <cstddef>

namespace kelvorn {
namespace {

${arrays}struct Entry {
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
