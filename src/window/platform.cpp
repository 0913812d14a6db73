#include "platform.h"

#include "gdiowners.h"

#include <shellscalingapi.h>

#include <string>

namespace {

const TLateFunctionInfo kLateFunctions[kLateFunctionCount] = {
    {L"user32.dll", "SetProcessDpiAwarenessContext"},
    {L"shcore.dll", "SetProcessDpiAwareness"},
    {L"user32.dll", "GetDpiForWindow"},
    {L"shcore.dll", "GetDpiForMonitor"},
    {L"user32.dll", "AdjustWindowRectExForDpi"},
};

struct TBinding {
  bool Looked = false;
  FARPROC System = nullptr;
  bool Overridden = false;
  FARPROC Replacement = nullptr;
};
TBinding g_bindings[kLateFunctionCount];

// user32 is imported, so it is loaded; shcore is loaded from the system's own folder, never
// from beside the exe or the current directory, and kept for the life of the process as an
// imported DLL would be.
HMODULE SystemModule(const wchar_t* dll) {
  if (const HMODULE loaded = GetModuleHandleW(dll)) return loaded;
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, n) + L"\\" + dll;
  return LoadLibraryW(path.c_str());
}

// The function type of each, taken from the platform's declarations (which import nothing).
template <class F>
F Late(TLateFunction f) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(FindLateFunction(f)));
}

}  // namespace

const TLateFunctionInfo& LateFunctionInfo(TLateFunction f) {
  return kLateFunctions[static_cast<int>(f)];
}

FARPROC FindLateFunction(TLateFunction f) {
  TBinding& b = g_bindings[static_cast<int>(f)];
  if (b.Overridden) return b.Replacement;
  if (!b.Looked) {
    b.Looked = true;
    const TLateFunctionInfo& info = LateFunctionInfo(f);
    if (const HMODULE module = SystemModule(info.Dll)) b.System = GetProcAddress(module, info.Name);
  }
  return b.System;
}

void OverrideLateFunction(TLateFunction f, FARPROC replacement) {
  TBinding& b = g_bindings[static_cast<int>(f)];
  b.Overridden = true;
  b.Replacement = replacement;
}

void RestoreLateFunction(TLateFunction f) {
  TBinding& b = g_bindings[static_cast<int>(f)];
  b.Overridden = false;
  b.Replacement = nullptr;
}

TDpiAwareness DeclareDpiAwareness() {
  // Each refuses with "access denied" once the awareness is set, by the manifest or before.
  if (const auto setContext = Late<decltype(&SetProcessDpiAwarenessContext)>(
          TLateFunction::SetProcessDpiAwarenessContext)) {
    if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return TDpiAwareness::PerMonitorV2;
    // Windows 10 before 1703, and Wine 8, do not know v2.
    if (GetLastError() == ERROR_ACCESS_DENIED) return TDpiAwareness::AlreadySet;
  }
  if (const auto setAwareness =
          Late<decltype(&SetProcessDpiAwareness)>(TLateFunction::SetProcessDpiAwareness)) {
    const HRESULT hr = setAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    if (hr == S_OK) return TDpiAwareness::PerMonitor;
    if (hr == E_ACCESSDENIED) return TDpiAwareness::AlreadySet;
  }
  SetProcessDPIAware();
  return TDpiAwareness::System;
}

UINT ScreenDpi() {
  WindowDC screen(nullptr, WindowDC::Client);
  const int dpi = screen ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT WindowDpi(HWND wnd) {
  if (const auto forWindow = Late<decltype(&GetDpiForWindow)>(TLateFunction::GetDpiForWindow)) {
    if (const UINT dpi = forWindow(wnd)) return dpi;
  }
  if (const auto forMonitor = Late<decltype(&GetDpiForMonitor)>(TLateFunction::GetDpiForMonitor)) {
    const HMONITOR monitor = MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST);
    UINT x = 0, y = 0;
    if (forMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK && y > 0) return y;
  }
  return ScreenDpi();
}

bool AdjustWindowRectForDpi(RECT& rect, DWORD style, bool menu, DWORD exStyle, UINT dpi) {
  if (const auto forDpi =
          Late<decltype(&AdjustWindowRectExForDpi)>(TLateFunction::AdjustWindowRectExForDpi))
    return forDpi(&rect, style, menu, exStyle, dpi) != FALSE;
  // Where that function is missing the system draws every frame at the screen's dpi: on
  // Windows 7 no window has another, and a per-monitor window of Windows 8.1 and early 10
  // keeps that frame on any monitor. So the frame is AdjustWindowRectEx's as it is.
  return AdjustWindowRectEx(&rect, style, menu, exStyle) != FALSE;
}
