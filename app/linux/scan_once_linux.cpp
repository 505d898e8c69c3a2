#include <malloc.h>

#include "app/scan_once.h"

namespace kelvorn {

void keepFreedBlocksForOneScan() {
  // One scan allocates and frees blocks of hundreds of kilobytes, which
  // glibc would map afresh each time and hand back; kept in the heap, a
  // freed block is used again instead of costing new page faults.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace kelvorn
