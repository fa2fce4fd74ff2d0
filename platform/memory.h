// Big blocks of working memory, taken from the system in huge pages where
// it has them. Fresh memory is zeroed a page at a time when first touched,
// and each of those faults is dear on a virtual machine: the 50 MB that a
// listing of a million appointments holds took about 25 ms in 4 KB pages,
// twice a plain read of the diary, and about 2 ms in 2 MB pages.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace orb {

// At least `bytes` of memory, aligned for any object, their values
// unspecified; throws std::bad_alloc when the system has no room. A block
// of 1 MB or more is a mapping of its own in huge pages; a smaller one
// comes from the heap.
void* take_block(std::size_t bytes);
// Gives back a block that take_block(bytes) returned.
void give_back_block(void* block, std::size_t bytes) noexcept;

// Gives an array of take_block's back with its size.
struct BlockReturn {
  std::size_t bytes = 0;
  void operator()(void* block) const noexcept { give_back_block(block, bytes); }
};

// `count` objects of a trivial type T, their values unspecified.
template <class T>
using BigArray = std::unique_ptr<T[], BlockReturn>;

template <class T>
BigArray<T> big_array(std::size_t count) {
  if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
  const std::size_t bytes = count * sizeof(T);
  return BigArray<T>(static_cast<T*>(take_block(bytes)), BlockReturn{bytes});
}

// A standard container's allocator that takes its memory as take_block does.
template <class T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return big_array<T>(count).release(); }
  void deallocate(T* at, std::size_t count) noexcept { give_back_block(at, count * sizeof(T)); }
  template <class U>
  bool operator==(const BigAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace orb
