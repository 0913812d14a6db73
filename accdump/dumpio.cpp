#include "dumpio.h"
#include "handles.h"
#include "sidethread.h"
#include "utf.h"

#include <algorithm>
#include <memory>

namespace {

// How long the last flush may wait for a reader to take the output.
constexpr DWORD kFlushWaitMs = 5000;

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// False with the system's error code.
bool WriteAll(HANDLE h, bool console, std::string_view bytes, DWORD& error) {
  if (!h || h == INVALID_HANDLE_VALUE) {
    error = ERROR_INVALID_HANDLE;  // no stdout at all: the output goes nowhere
    return false;
  }
  if (console) {
    const std::wstring text = Utf16(bytes);
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 14));
      // A surrogate pair stays in one piece.
      const wchar_t last = text[done + chunk - 1];
      if (chunk > 1 && done + chunk < text.size() && last >= 0xD800 && last <= 0xDBFF) --chunk;
      if (!WriteConsoleW(h, text.data() + done, chunk, &written, nullptr) || written == 0) {
        error = GetLastError();
        return false;
      }
      done += written;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

TDumpConsole::TDumpConsole()
    : out_(GetStdHandle(STD_OUTPUT_HANDLE)), err_(GetStdHandle(STD_ERROR_HANDLE)) {
  outConsole_ = IsConsole(out_);
  errConsole_ = IsConsole(err_);
}

bool TDumpConsole::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (outError_) return false;
  // One console for both: the progress line goes before the output takes its place.
  if (outConsole_) EraseLocked();
  if (bytes.empty()) return true;
  wrote_ = true;
  return WriteAll(out_, outConsole_, bytes, outError_);
}

bool TDumpConsole::Finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (outError_) return false;
    if (!wrote_ || outConsole_) return true;
  }
  // On a pipe this waits until the reader has taken everything, on a disk until it is
  // there. A reader that is alive but reads only once the program has ended must not hold
  // it for ever, so the flush gets a thread and a while; one still blocked then is left to
  // the end of the process. Where the system has no such flush (Wine's pipes of the shell)
  // nothing is lost that a write would have told.
  const auto error = std::make_shared<DWORD>(0);
  const HANDLE out = out_;
  TSideThread flush([error, out] {
    if (!FlushFileBuffers(out)) *error = GetLastError();
  });
  if (!flush.Join(kFlushWaitMs)) return true;  // no thread, or the reader holds it still
  const DWORD code = *error;
  if (code == 0 || code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION ||
      code == ERROR_NOT_SUPPORTED || code == ERROR_ACCESS_DENIED)
    return true;
  std::lock_guard<std::mutex> hold(lock_);
  outError_ = code;
  return false;
}

bool TDumpConsole::WriteFailed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return outError_ != 0;
}

bool TDumpConsole::ReaderGone() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Windows says a pipe is being closed or broken; Wine, over a pipe of the shell, that it
  // is not connected.
  return outError_ == ERROR_NO_DATA || outError_ == ERROR_BROKEN_PIPE ||
         outError_ == ERROR_PIPE_NOT_CONNECTED;
}

std::wstring SystemErrorText(DWORD code) {
  LocalMemory<wchar_t> text;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(text.Out()), 0, nullptr);
  std::wstring why = text ? text.Get() : L"";
  while (!why.empty() &&
         (why.back() == L'\n' || why.back() == L'\r' || why.back() == L' ' || why.back() == L'.'))
    why.pop_back();
  if (why.empty()) why = L"system error";
  return why + L" (error " + std::to_wstring(code) + L")";
}

std::wstring TDumpConsole::WriteErrorText() const {
  DWORD code = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    code = outError_;
  }
  return L"accdump: the output could not be written: " + SystemErrorText(code) + L"\n";
}

void TDumpConsole::Progress(const TDumpCounts& counts, ULONGLONG elapsedMs) {
  if (!errConsole_) return;
  std::lock_guard<std::mutex> hold(lock_);
  const ULONGLONG now = GetTickCount64();
  if (drawnAt_ && now - drawnAt_ < 100) return;
  drawnAt_ = now;
  std::wstring line = std::to_wstring(counts.Objects) + L" objects, " +
                      std::to_wstring(counts.Nodes) + L" nodes, " +
                      std::to_wstring(elapsedMs / 1000) + L" s";
  // The counts only grow, but the line is padded over what it replaces anyway.
  const std::size_t length = line.size();
  if (length < shown_) line.append(shown_ - length, L' ');
  line = L"\r" + line;
  DWORD written = 0;
  WriteConsoleW(err_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  shown_ = std::max(shown_, length);
}

void TDumpConsole::ClearProgress() {
  std::lock_guard<std::mutex> hold(lock_);
  EraseLocked();
}

void TDumpConsole::EraseLocked() {
  if (!shown_) return;
  const std::wstring blank = L"\r" + std::wstring(shown_, L' ') + L"\r";
  DWORD written = 0;
  WriteConsoleW(err_, blank.data(), static_cast<DWORD>(blank.size()), &written, nullptr);
  shown_ = 0;
}

void TDumpConsole::Error(const std::wstring& text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> hold(lock_);
  EraseLocked();
  DWORD error = 0;
  WriteAll(err_, errConsole_, Utf8(text), error);
}
