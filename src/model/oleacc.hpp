// Active Accessibility as the rest of the program uses it: the platform's declarations
// (IAccessible, its IID and the oleacc entry points, bound at load through the import
// library), the COM owners of the base library, and the walk's block of VARIANTs.
#pragma once
// (Named .hpp so that <oleacc.h> still finds the platform's header.)

#include "callboard.h"
#include "comowners.h"

#include <ole2.h>
#include <oleacc.h>
#include <windows.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// A contiguous block of VARIANTs for AccessibleChildren; every slot is cleared on release.
// Clearing lets go of the children it holds, which may be calls into their program: marked.
class VariantArray {
public:
  // No object has this many children; a count past it is an inspected program's nonsense.
  // Refusing it as exhausted memory keeps a 64-bit build, where such an allocation may
  // succeed, from committing gigabytes before failing the same way a 32-bit one does.
  static constexpr std::size_t kMaxSize = std::size_t(1) << 24;

  explicit VariantArray(std::size_t n) : n_(n), v_(Allocate(n)) {
    for (std::size_t i = 0; i < n_; ++i) VariantInit(&v_[i]);
  }
  ~VariantArray() {
    TTargetCall call(L"Release");
    for (std::size_t i = 0; i < n_; ++i) VariantClear(&v_[i]);
  }
  VariantArray(const VariantArray&) = delete;
  VariantArray& operator=(const VariantArray&) = delete;

  VARIANT* Data() { return v_.get(); }
  VARIANT& operator[](std::size_t i) { return v_[i]; }
  std::size_t Size() const { return n_; }

private:
  static VARIANT* Allocate(std::size_t n) {
    if (n > kMaxSize) throw std::bad_alloc();
    return new VARIANT[n];
  }

  std::size_t n_;
  std::unique_ptr<VARIANT[]> v_;
};

// GetRoleTextW and GetStateTextW share this shape.
using PlatformTextFn = UINT(WINAPI*)(DWORD, LPWSTR, UINT);

// The platform's two-call fetch: the length first, then the text into room for length + 1.
// A value the platform has no text for gives the empty text.
std::wstring FetchPlatformText(PlatformTextFn fn, DWORD value);
