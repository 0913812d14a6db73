// What the tests of accdump as a child process share: running it, and reading its output.
#pragma once

#include "fixtureprocess.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

// Runs accdump.exe, handling this thread's messages meanwhile: a window of the test may be
// what it dumps.
inline TChildRun Accdump(const std::wstring& args) {
  return RunChild(L"\"" + WinePath(ACCDUMP_EXE) + L"\" " + args, 60000, false);
}

// A window handle as accdump's --hwnd takes it.
inline std::wstring Hex(HWND wnd) {
  wchar_t text[24];
  std::swprintf(text, 24, L"0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return text;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}
