#include "platform/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orb {

#if defined(__linux__)
namespace {

constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool mapped(std::size_t bytes) { return bytes >= kMappedFrom; }

// A mapped block's length: whole huge pages, so that every page of it can
// be one.
std::size_t mapped_length(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace
#endif

void* take_block(std::size_t bytes) {
#if defined(__linux__)
  if (!mapped(bytes)) return ::operator new(bytes);
  if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t length = mapped_length(bytes);
  // Mapped one huge page longer, then trimmed to start on a huge page's
  // boundary: the system gives huge pages only to aligned ranges.
  void* const any = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (any == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(any);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(any, aligned - start);
  if (const std::uintptr_t after = kHugePage - (aligned - start); after > 0)
    ::munmap(reinterpret_cast<void*>(aligned + length), after);
  void* const block = reinterpret_cast<void*>(aligned);
  // Only a hint: without huge pages the block works in small ones.
  ::madvise(block, length, MADV_HUGEPAGE);
  return block;
#else
  return ::operator new(bytes);
#endif
}

void give_back_block(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
#if defined(__linux__)
  if (mapped(bytes)) {
    ::munmap(block, mapped_length(bytes));
    return;
  }
#endif
  ::operator delete(block);
}

}  // namespace orb
