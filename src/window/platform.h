// The functions of Windows later than 7 that the program uses. None is imported: each is
// looked up at run time, so the program starts on Windows 7 SP1, and each has what takes
// its place where the system lacks it. tools/windows-imports.txt keeps the
// imports of the shipped programs to what Windows 7 has.
#pragma once

#include <windows.h>

enum class TLateFunction : int {
  SetProcessDpiAwarenessContext,  // user32, Windows 10 1703 for per-monitor v2
  SetProcessDpiAwareness,         // shcore, Windows 8.1
  GetDpiForWindow,                // user32, Windows 10 1607
  GetDpiForMonitor,               // shcore, Windows 8.1
  AdjustWindowRectExForDpi,       // user32, Windows 10 1607
};
inline constexpr int kLateFunctionCount = 5;

struct TLateFunctionInfo {
  const wchar_t* Dll;
  const char* Name;
};
const TLateFunctionInfo& LateFunctionInfo(TLateFunction f);

// The system's function, or null where it has none; looked up once.
FARPROC FindLateFunction(TLateFunction f);
// For tests: what the lookup answers from now on in place of the system's function (null:
// as if the system lacked it), until RestoreLateFunction.
void OverrideLateFunction(TLateFunction f, FARPROC replacement);
void RestoreLateFunction(TLateFunction f);

// How the process came to be dpi aware.
enum class TDpiAwareness { PerMonitorV2, PerMonitor, System, AlreadySet };
// Per-monitor v2 where the system knows it, else per-monitor (Windows 8.1), else aware of
// the system's dpi only. A setting made before (by the manifest) is left as it is.
TDpiAwareness DeclareDpiAwareness();

// The dpi the window is drawn at: its own, else its monitor's, else the screen's.
UINT WindowDpi(HWND wnd);
// The screen's dpi as the process sees it.
UINT ScreenDpi();
// The frame the system draws around a window at that dpi: AdjustWindowRectExForDpi, else
// AdjustWindowRectEx (the frame at the screen's dpi, which such a system keeps).
bool AdjustWindowRectForDpi(RECT& rect, DWORD style, bool menu, DWORD exStyle, UINT dpi);
