// COM as every program of the project holds it: references (ComPtr, and AdoptRef for a
// reference already owned), BSTR and VARIANT owners, and COM set up for a scope.
#pragma once

#include "handles.h"

#include <ole2.h>
#include <oleauto.h>
#include <wrl/client.h>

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

struct BstrTraits {
  using Type = BSTR;
  static Type None() { return nullptr; }
  static void Close(Type s) { SysFreeString(s); }
};

// Owns a BSTR; a null BSTR reads as the empty text.
class Bstr : public UniqueHandle<BstrTraits> {
public:
  using UniqueHandle::UniqueHandle;
  bool IsNull() const { return Get() == nullptr; }
  // SysStringLen, not wcslen: a BSTR may hold embedded NULs.
  std::wstring_view View() const {
    return Get() ? std::wstring_view(Get(), SysStringLen(Get())) : std::wstring_view();
  }
  std::wstring Str() const { return std::wstring(View()); }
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
