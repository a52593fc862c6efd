#include "tools/json_memory.h"

#include <atomic>
#include <csignal>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tools {

void AdviseHugePages(void* block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (!block || size < 2 * kHuge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  // Advice only: a refusal leaves ordinary pages, which are correct, just slower to fault in.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

#if defined(__linux__)
namespace {

std::atomic<uintptr_t> gViewBegin{0};
std::atomic<uintptr_t> gViewEnd{0};
std::atomic<bool> gViewDamaged{false};
struct sigaction gPreviousBus;

// A page of the view past the file's new end faults with SIGBUS: put a zero page in its place
// and let the read go on. Faults elsewhere get the previous disposition back and recur.
void OnBusError(int, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (at >= gViewBegin.load() && at < gViewEnd.load()) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* zero = mmap(reinterpret_cast<void*>(at & ~(page - 1)), page, PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zero != MAP_FAILED) {
      gViewDamaged.store(true);
      return;
    }
  }
  sigaction(SIGBUS, &gPreviousBus, nullptr);
}

}  // namespace

bool MappedFile::Map(intptr_t nativeFile, size_t size) {
  if (data_ || size == 0 || gViewBegin.load() != 0) return false;
  void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, static_cast<int>(nativeFile), 0);
  if (view == MAP_FAILED) return false;
  struct sigaction guard = {};
  guard.sa_sigaction = OnBusError;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  gViewDamaged.store(false);
  gViewBegin.store(reinterpret_cast<uintptr_t>(view));
  gViewEnd.store(reinterpret_cast<uintptr_t>(view) + size);
  if (sigaction(SIGBUS, &guard, &gPreviousBus) != 0) {
    gViewBegin.store(0);
    gViewEnd.store(0);
    munmap(view, size);
    return false;
  }
  data_ = static_cast<const uint8_t*>(view);
  size_ = size;
  return true;
}

MappedFile::~MappedFile() {
  if (!data_) return;
  munmap(const_cast<uint8_t*>(data_), size_);
  sigaction(SIGBUS, &gPreviousBus, nullptr);
  gViewBegin.store(0);
  gViewEnd.store(0);
}

bool MappedFile::Damaged() const { return data_ && gViewDamaged.load(); }

#else

bool MappedFile::Map(intptr_t, size_t) { return false; }
MappedFile::~MappedFile() = default;
bool MappedFile::Damaged() const { return false; }

#endif

}  // namespace tools
