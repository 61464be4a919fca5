#pragma once
// Plain 1-based arrays. Index 0 of Array1 is unused storage so that the code reads like the
// physics (mode i = 1..n, grain j = 1..G); multi-index arrays store the first index fastest.
#include <cstddef>
#include <new>
#include <vector>

namespace tq {

// Storage that starts a cache line and fills whole lines, so that what one thread writes into
// it never shares a line with anything another thread reads or writes (walkers on threads write
// their histograms, ln g, quantum numbers and evaluator scratch at every step).
inline constexpr std::size_t kCacheLine = 64;

template <class T>
struct CacheLineAllocator {
  using value_type = T;
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T) - kCacheLine) throw std::bad_array_new_length();
    const std::size_t bytes = (count * sizeof(T) + kCacheLine - 1) / kCacheLine * kCacheLine;
    return static_cast<T*>(::operator new (bytes, std::align_val_t{kCacheLine}));
  }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t{kCacheLine}); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const noexcept {
    return true;
  }
};

// A std::vector on whole cache lines of its own.
template <class T>
using LineVector = std::vector<T, CacheLineAllocator<T>>;

template <class T>
struct Array1 {
  LineVector<T> a;
  int n = 0;
  void assign(int size, T v = T()) {
    n = size < 0 ? 0 : size;
    a.assign(static_cast<std::size_t>(n) + 1, v);
  }
  void fill(T v) { a.assign(a.size(), v); }
  bool allocated() const { return !a.empty(); }
  int size() const { return n; }
  T& operator()(int i) { return a[static_cast<std::size_t>(i)]; }
  const T& operator()(int i) const { return a[static_cast<std::size_t>(i)]; }
  T* data1() { return a.data() + 1; }  // element 1, for contiguous loops and MPI buffers
  const T* data1() const { return a.data() + 1; }
};

template <class T>
struct Array2 {
  std::vector<T> a;
  int n1 = 0, n2 = 0;
  void assign(int s1, int s2, T v = T()) {
    n1 = s1 < 0 ? 0 : s1;
    n2 = s2 < 0 ? 0 : s2;
    a.assign(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2), v);
  }
  void fill(T v) { a.assign(a.size(), v); }
  bool allocated() const { return !a.empty(); }
  std::size_t index(int i, int j) const {
    return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(n1) * static_cast<std::size_t>(j - 1);
  }
  T& operator()(int i, int j) { return a[index(i, j)]; }
  const T& operator()(int i, int j) const { return a[index(i, j)]; }
  T* column(int j) { return a.data() + static_cast<std::size_t>(n1) * static_cast<std::size_t>(j - 1); }
  const T* column(int j) const { return a.data() + static_cast<std::size_t>(n1) * static_cast<std::size_t>(j - 1); }
};

template <class T>
struct Array3 {
  std::vector<T> a;
  int n1 = 0, n2 = 0, n3 = 0;
  void assign(int s1, int s2, int s3, T v = T()) {
    n1 = s1 < 0 ? 0 : s1;
    n2 = s2 < 0 ? 0 : s2;
    n3 = s3 < 0 ? 0 : s3;
    a.assign(static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2) * static_cast<std::size_t>(n3), v);
  }
  void fill(T v) { a.assign(a.size(), v); }
  bool allocated() const { return !a.empty(); }
  std::size_t index(int i, int j, int k) const {
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(n1) *
               (static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(n2) * static_cast<std::size_t>(k - 1));
  }
  T& operator()(int i, int j, int k) { return a[index(i, j, k)]; }
  const T& operator()(int i, int j, int k) const { return a[index(i, j, k)]; }
  // Contiguous run of grains 1..n1 of walker j in window k.
  T* column(int j, int k) { return a.data() + index(1, j, k); }
  const T* column(int j, int k) const { return a.data() + index(1, j, k); }
};

}  // namespace tq
