// accdump: the accessible tree of a window, walked as accinspect walks it, printed as
// text or JSON for scripts, diffs and bug reports. See README.md.
#include "dump.h"
#include "utf.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

// UTF-8 bytes into a pipe or file; a console gets the same text as UTF-16, which it shows
// whatever its code page.
void Write(DWORD which, const std::string& bytes) {
  if (bytes.empty()) return;
  HANDLE h = GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    const std::wstring text = Utf16(bytes);
    DWORD written = 0;
    WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

void WriteError(const std::wstring& text) { Write(STD_ERROR_HANDLE, Utf8(text)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    ComInit com;
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    const TDumpRun run = RunDump(args);
    Write(STD_OUTPUT_HANDLE, run.Out);
    WriteError(run.Err);
    return run.Code;
  } catch (const std::exception& e) {
    WriteError(L"accdump: " + ExceptionMessage(e.what()) + L"\n");
  } catch (...) {
    WriteError(L"accdump: an error of no known kind\n");
  }
  return kDumpFailed;
}
