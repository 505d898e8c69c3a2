#include "app/scan_once.h"

namespace kelvorn {

// The Windows heap needs no such setting for one scan.
void keepFreedBlocksForOneScan() {}

}  // namespace kelvorn
