#include <string>

#include "app/console.h"
#include "app/notice.h"

namespace kelvorn {

void reportStartProblem(const std::string& text) {
  writeText(StdStream::Err, Reader::Person, text + "\n");
}

}  // namespace kelvorn
