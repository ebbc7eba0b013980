// Handles from C libraries that free themselves with their library's own function, so that every
// way out of a function lets them go. The deleter holds no state: an owned handle is one pointer.
#pragma once

#include <memory>

namespace brenk {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    if (p) Free(p);
  }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace brenk
