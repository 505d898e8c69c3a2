// Which operating system this build runs on, as replies and output name it.
#pragma once

namespace kelvorn {

// "windows" or "linux".
const char* osName();

}  // namespace kelvorn
