#include "app/interactive.h"

namespace kelvorn {

void ignoreBrokenPipes() {}

}  // namespace kelvorn
