/*
 * Takes working memory from mmap at 2 MiB and above and from malloc below that, and maps input
 * files read-only. The deleter carries each block's size and origin, so release and Shrink use the
 * matching call. The file view depends on a SIGBUS handler that reads process-wide state: Map
 * publishes the address range before installing the handler, and the destructor unmaps before
 * putting the previous one back.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
}  // namespace

void AdviseHugePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  if (!block || size < 2 * kHugePage) return;
  // Begin rounds up and end rounds down: 6 MiB starting at address 3 MiB gives the range from 4 to
  // 8 MiB.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  // A refusal leaves ordinary pages, which are correct, only slower to fault in.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void BlockRelease::operator()(uint8_t* block) const {
  if (mapped) munmap(block, size);
  else std::free(block);
}

bool LargeBlock::Allocate(size_t size) {
  // The old block goes first, so the two never take up memory together; after a refusal the object
  // is empty.
  block_.reset();
  return Grow(size, 0);
}

void LargeBlock::Shrink(size_t size) {
  if (!block_ || size >= Size()) return;
  BlockRelease& release = block_.get_deleter();
  if (release.mapped) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Only whole pages can be unmapped: with 4 KiB pages, size 5000 keeps 8192. Size 0 leaves the
    // mapping whole.
    const size_t kept = (size + page - 1) / page * page;
    if (kept > 0 && kept < release.size && munmap(block_.get() + kept, release.size - kept) == 0) release.size = kept;
    return;
  }
  if (void* smaller = std::realloc(block_.get(), size ? size : 1)) {
    // realloc has already freed or reused the old block, so ownership is dropped without running
    // the deleter.
    block_.release();
    block_ = std::unique_ptr<uint8_t[], BlockRelease>(static_cast<uint8_t*>(smaller), BlockRelease{size ? size : 1, false});
  }
}

bool LargeBlock::Grow(size_t size, size_t keep) {
  if (size == 0) size = 1;
  uint8_t* fresh;
  BlockRelease release;
  if (size >= kHugePage) {
    // Size() reports the rounded figure: a request for 2 MiB plus one byte gets 4 MiB.
    size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    fresh = static_cast<uint8_t*>(p);
    release = BlockRelease{rounded, true};
  } else {
    fresh = static_cast<uint8_t*>(std::malloc(size));
    if (!fresh) return false;
    release = BlockRelease{size, false};
  }
  if (keep > 0 && block_) std::memcpy(fresh, block_.get(), keep < Size() ? keep : Size());
  // The assignment frees the old block, so it must follow the copy; the early returns above leave
  // that block untouched.
  block_ = std::unique_ptr<uint8_t[], BlockRelease>(fresh, release);
  return true;
}

namespace {

// Shared with the signal handler, hence atomics. A nonzero viewBegin also marks a view as open,
// which makes a second Map answer false.
std::atomic<uintptr_t> viewBegin{0};
std::atomic<uintptr_t> viewEnd{0};
std::atomic<bool> viewDamaged{false};
struct sigaction previousBus;

// A page of the view past the file's new end faults with SIGBUS: put a zero page in its place
// and let the read go on. Faults elsewhere get the previous disposition back and recur.
void OnBusError(int, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (at >= viewBegin.load() && at < viewEnd.load()) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // MAP_FIXED replaces just the faulting page, found by rounding the address down; on return the
    // interrupted read is retried and finds zeros.
    void* zero = mmap(reinterpret_cast<void*>(at & ~(page - 1)), page, PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zero != MAP_FAILED) {
      viewDamaged.store(true);
      return;
    }
  }
  sigaction(SIGBUS, &previousBus, nullptr);
}

}  // namespace

bool MappedFile::Map(const File& file, size_t size) {
  if (data_ || size == 0 || !file.IsOpen() || viewBegin.load() != 0) return false;
  void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                    static_cast<int>(file.Native()), 0);
  if (view == MAP_FAILED) return false;
  struct sigaction guard = {};
  guard.sa_sigaction = OnBusError;
  guard.sa_flags = SA_SIGINFO;
  sigemptyset(&guard.sa_mask);
  viewDamaged.store(false);
  viewBegin.store(reinterpret_cast<uintptr_t>(view));
  viewEnd.store(reinterpret_cast<uintptr_t>(view) + size);
  if (sigaction(SIGBUS, &guard, &previousBus) != 0) {
    viewBegin.store(0);
    viewEnd.store(0);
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
  sigaction(SIGBUS, &previousBus, nullptr);
  viewBegin.store(0);
  viewEnd.store(0);
}

bool MappedFile::Damaged() const { return data_ && viewDamaged.load(); }

}  // namespace platform
