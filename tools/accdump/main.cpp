// accdump: the accessible tree of a window, walked as accinspect walks it, printed as
// text or JSON for scripts, diffs and bug reports. See README.md.
#include "dump.h"
#include "toolkit.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

// UTF-8 bytes into a pipe or file; a console gets the same text as UTF-16, which it shows
// whatever its code page.
bool Write(DWORD which, const std::string& bytes) {
  if (bytes.empty()) return true;
  HANDLE h = GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    DWORD written = 0;
    return WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

void WriteError(const std::wstring& text) { Write(STD_ERROR_HANDLE, DumpUtf8(text)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    ComInit com;
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (IsToolkitCommand(args)) {
      const TToolkitIo io{[](const std::string& s) { return Write(STD_OUTPUT_HANDLE, s); }, WriteError};
      return RunToolkit(args, io);
    }
    const TDumpRun run = RunDump(args);
    Write(STD_OUTPUT_HANDLE, run.Out);
    WriteError(run.Err);
    return run.Code;
  } catch (const std::exception& e) {
    const std::string what = e.what();
    WriteError(L"accdump: " + std::wstring(what.begin(), what.end()) + L"\n");
  } catch (...) {
    WriteError(L"accdump: an error of no known kind\n");
  }
  return kDumpFailed;
}
