// accdump's standard handles: stdout as the session's sink (UTF-8 into files and pipes,
// UTF-16 to a console, which shows it whatever its code page) that tells a reader who went
// away from a write that failed, stderr for messages, and the progress line stderr shows
// when it is a console.
#pragma once

#include "session.h"

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

// The system's text for an error code, with the code: "Access is denied (error 5)".
std::wstring SystemErrorText(DWORD code);

class TDumpConsole : public TDumpSink {
public:
  TDumpConsole();
  TDumpConsole(const TDumpConsole&) = delete;
  TDumpConsole& operator=(const TDumpConsole&) = delete;

  // stdout; a failed write is kept and every later one fails too.
  bool Write(std::string_view bytes) override;
  // The last write: what the system still holds of the output is handed on, and where that
  // fails (a reader that left before taking it all, a disk that filled) it counts as a
  // failed write. False once any write failed.
  bool Finish();
  bool WriteFailed() const;
  // The failed write went to a pipe (or console) whose reader has gone: nothing to say.
  bool ReaderGone() const;
  // What to say about a failed write that was not a reader going away.
  std::wstring WriteErrorText() const;

  // Redraws "N objects, M nodes, S s" on stderr at most ten times a second, and never
  // unless stderr is a console.
  void Progress(const TDumpCounts& counts, ULONGLONG elapsedMs);
  void ClearProgress();
  void Error(const std::wstring& text);

private:
  void EraseLocked();
  mutable std::mutex lock_;
  HANDLE out_, err_;
  bool outConsole_ = false, errConsole_ = false;
  DWORD outError_ = 0;
  bool wrote_ = false;     // anything went to stdout
  std::size_t shown_ = 0;  // characters of the progress line on the screen
  ULONGLONG drawnAt_ = 0;
};
