// One move-only owner for every kind of handle the programs make: its traits say what
// "none" is (null, or INVALID_HANDLE_VALUE for files) and how it is given back.
#pragma once

#include <windows.h>

#include <utility>

template <class Traits>
class UniqueHandle {
public:
  using Type = typename Traits::Type;

  UniqueHandle() = default;
  explicit UniqueHandle(Type h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Type Get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::None(); }
  // For calls that hand a handle back through a pointer: gives back what is held first.
  Type* Out() {
    reset();
    return &h_;
  }
  void reset(Type h = Traits::None()) {
    if (h_ != Traits::None()) Traits::Close(h_);
    h_ = h;
  }
  // The caller owns it from now on.
  Type release() { return std::exchange(h_, Traits::None()); }

private:
  Type h_ = Traits::None();
};

// A kernel handle (process, thread, pipe): CloseHandle.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type None() { return nullptr; }
  static void Close(Type h) { CloseHandle(h); }
};
using KernelHandle = UniqueHandle<KernelHandleTraits>;

// A file from CreateFile, which fails with INVALID_HANDLE_VALUE rather than null.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type None() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

// An icon loaded with LoadImage (not shared): DestroyIcon.
struct IconHandleTraits {
  using Type = HICON;
  static Type None() { return nullptr; }
  static void Close(Type h) { DestroyIcon(h); }
};
using IconHandle = UniqueHandle<IconHandleTraits>;

// A menu the program created: DestroyMenu.
struct MenuHandleTraits {
  using Type = HMENU;
  static Type None() { return nullptr; }
  static void Close(Type h) { DestroyMenu(h); }
};
using MenuHandle = UniqueHandle<MenuHandleTraits>;

// A memory DC from CreateCompatibleDC: DeleteDC.
struct MemoryDCTraits {
  using Type = HDC;
  static Type None() { return nullptr; }
  static void Close(Type h) { DeleteDC(h); }
};
using MemoryDC = UniqueHandle<MemoryDCTraits>;

// A GDI object the program created (pen, font, brush, bitmap): DeleteObject.
template <class H>
struct GdiObjectTraits {
  using Type = H;
  static Type None() { return nullptr; }
  static void Close(Type h) { DeleteObject(h); }
};
template <class H>
using GdiObject = UniqueHandle<GdiObjectTraits<H>>;

// Memory the system allocated for the caller with LocalAlloc (FormatMessage's buffer,
// CommandLineToArgvW's array): LocalFree.
template <class T>
struct LocalMemoryTraits {
  using Type = T*;
  static Type None() { return nullptr; }
  static void Close(Type p) { LocalFree(p); }
};
template <class T>
using LocalMemory = UniqueHandle<LocalMemoryTraits<T>>;

// Movable global memory from GlobalAlloc (the clipboard's texts): GlobalFree, unless given
// away with release().
struct GlobalMemoryTraits {
  using Type = HGLOBAL;
  static Type None() { return nullptr; }
  static void Close(Type h) { GlobalFree(h); }
};
using GlobalMemory = UniqueHandle<GlobalMemoryTraits>;

// A WinEvent hook from SetWinEventHook: UnhookWinEvent.
struct WinEventHookTraits {
  using Type = HWINEVENTHOOK;
  static Type None() { return nullptr; }
  static void Close(Type h) { UnhookWinEvent(h); }
};
using WinEventHook = UniqueHandle<WinEventHookTraits>;

// A hook from SetWindowsHookEx: UnhookWindowsHookEx.
struct WindowsHookTraits {
  using Type = HHOOK;
  static Type None() { return nullptr; }
  static void Close(Type h) { UnhookWindowsHookEx(h); }
};
using WindowsHook = UniqueHandle<WindowsHookTraits>;

// A module reference from LoadLibrary: FreeLibrary.
struct ModuleTraits {
  using Type = HMODULE;
  static Type None() { return nullptr; }
  static void Close(Type h) { FreeLibrary(h); }
};
using ModuleHandle = UniqueHandle<ModuleTraits>;
