// A reference to an object of an inspected program. Letting go of it is a call into that
// program: a proxy's last release tells the program, which may hang there (or Wine's own
// apartment may, see README.md), so every release is marked on the call board like any other
// call, on every path. Taking a reference (AddRef, a copy) stays local and is not marked.
#pragma once

#include "callboard.h"
#include "comowners.h"

#include <cstddef>

template <class T>
class TTargetRef {
public:
  TTargetRef() = default;
  TTargetRef(std::nullptr_t) {}
  TTargetRef(T* p) : ref_(p) {}
  // Takes over what the ComPtr holds, with no count changed.
  TTargetRef(ComPtr<T>&& p) noexcept { ref_.Swap(p); }
  TTargetRef(const TTargetRef& o) : ref_(o.ref_) {}
  TTargetRef(TTargetRef&& o) noexcept { ref_.Swap(o.ref_); }
  ~TTargetRef() { Reset(); }

  TTargetRef& operator=(const TTargetRef& o) {
    if (this != &o) *this = TTargetRef(o);
    return *this;
  }
  TTargetRef& operator=(TTargetRef&& o) noexcept {
    if (this != &o) {
      Reset();
      ref_.Swap(o.ref_);
    }
    return *this;
  }
  TTargetRef& operator=(T* p) { return *this = TTargetRef(p); }
  TTargetRef& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return ref_.Get(); }
  T* operator->() const { return ref_.Get(); }
  explicit operator bool() const { return ref_.Get() != nullptr; }

  // Lets go of the reference, marked.
  void Reset() {
    if (!ref_) return;
    TTargetCall call(L"Release");
    ref_.Reset();
  }
  // For an out parameter: what is held goes first, marked.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return ref_.GetAddressOf();
  }
  void Swap(TTargetRef& o) noexcept { ref_.Swap(o.ref_); }
  // Hands the reference over unreleased, for an end that skips COM's own clean-up.
  T* Detach() { return ref_.Detach(); }

private:
  ComPtr<T> ref_;
};
