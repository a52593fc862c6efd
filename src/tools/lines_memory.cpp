#include "tools/lines_memory.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#define QUENLAR_HAS_MADVISE 1
#endif

namespace tools::lines_detail {

void HintHugePages(void* block, size_t size) {
#if defined(QUENLAR_HAS_MADVISE) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (!block || size < 2 * kHuge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

int WorkerCount(size_t bytes) {
  if (bytes < (size_t{1} << 20)) return 1;
  unsigned hardware = std::thread::hardware_concurrency();
  if (hardware == 0) return 1;
  return hardware < static_cast<unsigned>(kMaxWorkers) ? static_cast<int>(hardware) : kMaxWorkers;
}

}  // namespace tools::lines_detail
