#include <cstdio>

#include "app/console.h"

namespace kelvorn {

void useParentConsole() {}

bool streamLeadsSomewhere(StdStream) {
  return true;
}

// Linux terminals and pipes carry UTF-8 for people and programs alike.
void writeText(StdStream stream, Reader, std::string_view text) {
  std::FILE* out = stream == StdStream::Out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace kelvorn
