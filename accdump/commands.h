// accdump's commands, each in a file of its own, and the run that picks one for a plan.
// A command gets its window already found and writes through TCommandIo; the whole
// window's dump writes into the session, which streams it as the walk goes.
#pragma once

#include "options.h"
#include "session.h"

#include <functional>
#include <string>
#include <vector>

// Exit codes beyond the dump's.
inline constexpr int kDumpBadFile = 65;  // --compare: FILE is no whole accdump JSON dump

struct TCommandIo {
  // stdout, written at once; false once it is gone (a closed pipe)
  std::function<bool(const std::string&)> Out;
  std::function<void(const std::wstring&)> Err;
  // Told when the node looked for is not there (yet), before the command returns
  // kDumpNoWindow: --wait looks again.
  std::function<void()> Absent = nullptr;
  void NotThere() const {
    if (Absent) Absent();
  }
};

int RunHelp(const TPlan& plan, const TCommandIo& io);  // help.cpp
int RunDumpCommand(const TPlan& plan, HWND wnd, TDumpSession& session,
                   const TCommandIo& io);                                // dump.cpp
int RunFind(const TPlan& plan, HWND wnd, const TCommandIo& io);          // find.cpp
int RunAct(const TPlan& plan, HWND wnd, const TCommandIo& io);           // act.cpp
int RunGet(const TPlan& plan, HWND wnd, const TCommandIo& io);           // get.cpp
int RunWatchCommand(const TPlan& plan, HWND wnd, const TCommandIo& io);  // watch.cpp
int RunCompare(const TPlan& plan, HWND wnd, const TCommandIo& io);       // compare.cpp
int RunCheck(const TPlan& plan, HWND wnd, const TCommandIo& io);         // check.cpp
int RunRules(const TPlan& plan, const TCommandIo& io);                   // check.cpp

// Finds the plan's window and runs its command; the whole window's dump goes into
// session, every other output through io. Needs COM on the thread.
int RunPlan(const TPlan& plan, TDumpSession& session, const TCommandIo& io);
// Everything wmain does but the watching: the arguments, the command and its output, in
// memory.
TDumpRun RunAccdump(const std::vector<std::wstring>& args);
