// Active Accessibility and COM as the rest of the program uses them: the platform's
// declarations (IAccessible, its IID and the oleacc entry points, bound at load through
// the import library) and small move-only owners for what those calls hand out.
#pragma once
// (Named .hpp so that <oleacc.h> still finds the platform's header.)

#include <windows.h>
#include <ole2.h>
#include <oleacc.h>
#include <wrl/client.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

using Microsoft::WRL::ComPtr;

// Takes over a reference the caller already owns. Use this, never ComPtr::Attach: MinGW's
// Attach adds a reference of its own (MSVC's does not), which leaks one per call.
template <class T>
ComPtr<T> AdoptRef(T* p) {
  ComPtr<T> c;
  *c.GetAddressOf() = p;
  return c;
}

// Owns a BSTR; a null BSTR reads as the empty text.
class Bstr {
public:
  Bstr() = default;
  explicit Bstr(BSTR s) : s_(s) {}
  ~Bstr() { reset(); }
  Bstr(Bstr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = o.s_;
      o.s_ = nullptr;
    }
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  // For an out parameter: frees what is held first.
  BSTR* Out() {
    reset();
    return &s_;
  }
  BSTR Get() const { return s_; }
  bool IsNull() const { return s_ == nullptr; }
  // SysStringLen, not wcslen: a BSTR may hold embedded NULs.
  std::wstring_view View() const {
    return s_ ? std::wstring_view(s_, SysStringLen(s_)) : std::wstring_view();
  }
  std::wstring Str() const { return std::wstring(View()); }
  void reset() {
    if (s_) SysFreeString(s_);
    s_ = nullptr;
  }

private:
  BSTR s_ = nullptr;
};

// Owns a VARIANT: VariantInit on creation, VariantClear when dropped or reused.
class Variant {
public:
  Variant() { VariantInit(&v_); }
  explicit Variant(LONG i4) {
    VariantInit(&v_);
    v_.vt = VT_I4;
    v_.lVal = i4;
  }
  ~Variant() { VariantClear(&v_); }
  Variant(Variant&& o) noexcept {
    v_ = o.v_;
    VariantInit(&o.v_);
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      VariantClear(&v_);
      v_ = o.v_;
      VariantInit(&o.v_);
    }
    return *this;
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  VARIANT* Out() {
    VariantClear(&v_);
    return &v_;
  }
  const VARIANT& Get() const { return v_; }
  VARIANT& Ref() { return v_; }
  VARTYPE Type() const { return v_.vt; }
  void Clear() { VariantClear(&v_); }

private:
  VARIANT v_;
};

// A contiguous block of VARIANTs for AccessibleChildren; every slot is cleared on release.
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

// CoInitialize for the lifetime of the owner; uninitialises only what it initialised.
class ComInit {
public:
  ComInit() : hr_(CoInitialize(nullptr)) {}
  ~ComInit() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComInit(const ComInit&) = delete;
  ComInit& operator=(const ComInit&) = delete;

private:
  HRESULT hr_;
};

// GetRoleTextW and GetStateTextW share this shape.
using PlatformTextFn = UINT(WINAPI*)(DWORD, LPWSTR, UINT);

// The platform's two-call fetch: the length first, then the text into room for length + 1.
// A value the platform has no text for gives the empty text.
std::wstring FetchPlatformText(PlatformTextFn fn, DWORD value);
