// accdump's commands, each in a file of its own, and the run that picks one for a plan.
// A command gets its window already found and writes through TCommandIo; the whole
// window's dump writes into the session, which streams it as the walk goes.
#pragma once

#include "plan.h"
#include "session.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Exit codes beyond the dump's.
inline constexpr int kDumpBadFile = 65;  // --compare: FILE is no whole accdump JSON dump

// What a command that prints once it ends (the check) leaves for the watcher to print in
// its place when a call into the target outlasts --timeout, since the command's thread is
// then stuck in that call for good: its output so far, finished and marked.
class TCommandCut {
public:
  // call: the call that gave no answer; why: the line stderr gets. Runs under the lock.
  using TFinish = std::function<std::string(const std::wstring& call, const std::wstring& why)>;
  // Held by the command while it changes what finish reads, and while it writes its end.
  std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(lock_); }
  // Under Hold.
  void Set(TFinish finish) { finish_ = std::move(finish); }
  bool Taken() const { return taken_; }
  // The watcher's side: the output, unless the command left none, or still() (asked under
  // the lock) says the call is over.
  bool Take(const std::wstring& call, const std::wstring& why, const std::function<bool()>& still,
            std::string& out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!finish_ || taken_ || !still()) return false;
    taken_ = true;
    out = finish_(call, why);
    return true;
  }

private:
  std::mutex lock_;
  TFinish finish_;
  bool taken_ = false;
};

struct TCommandIo {
  // stdout, written at once; false once it is gone (a closed pipe)
  std::function<bool(const std::string&)> Out;
  std::function<void(const std::wstring&)> Err;
  // Told when the node looked for is not there (yet), before the command returns
  // kDumpNoWindow: --wait looks again.
  std::function<void()> Absent = nullptr;
  // Where the command leaves its cut output, if it prints once at its end; null where
  // nothing watches it.
  TCommandCut* Cut = nullptr;
  void NotThere() const {
    if (Absent) Absent();
  }
};

int RunDumpCommand(const TPlan& plan, HWND wnd, TDumpSession& session,
                   const TCommandIo& io);                                // dump.cpp
int RunFind(const TPlan& plan, HWND wnd, const TCommandIo& io);          // find.cpp
int RunAct(const TPlan& plan, HWND wnd, const TCommandIo& io);           // act.cpp
int RunGet(const TPlan& plan, HWND wnd, const TCommandIo& io);           // get.cpp
int RunWatchCommand(const TPlan& plan, HWND wnd, const TCommandIo& io);  // watch.cpp
int RunCompare(const TPlan& plan, HWND wnd, const TCommandIo& io);       // compare.cpp
int RunCheck(const TPlan& plan, HWND wnd, const TCommandIo& io);         // check.cpp
int RunRules(const TPlan& plan, const TCommandIo& io);                   // check.cpp

// The formats a command writes, by bit.
enum TFormat : unsigned { kFormatText = 1, kFormatJson = 2, kFormatSarif = 4 };

// The element a command acts on.
enum class TElement {
  None,      // the whole window, or no window at all
  Optional,  // --path, or the whole window
  Required,  // --path or the --find options
};

// Runs the plan's command; wnd is null for a command that needs no window, and session
// takes the output of the one that streams it.
using TCommandRun = int (*)(const TPlan& plan, HWND wnd, TDumpSession& session,
                            const TCommandIo& io);

// One command of the program: which option gives it, what it takes and writes, what runs it.
// The window's options, --timeout and --wait go with every command that has Window, --format
// with every command, --path and the --find options with its Element.
struct TCommandDef {
  TCommand Command;
  const wchar_t* Name;   // as --help takes it
  const wchar_t* Flag;   // the option that gives it; null for the dump (Find: any of its own)
  const wchar_t* Topic;  // the help it shows; empty for the whole usage
  const wchar_t* const* Options;  // its own options (null-ended), its flag among them
  unsigned Formats;               // TFormat bits; text, the default, is each one's
  bool Window;                    // it runs against a window
  TElement Element;
  TCommandRun Run;
};

// The help of a topic (a command's, or empty for the usage), listing the commands by
// names (help.cpp).
std::string HelpText(const std::wstring& topic, const std::wstring& names);

// Finds the plan's window and runs its command; the whole window's dump goes into
// session, every other output through io. Needs COM on the thread.
int RunPlan(const TPlan& plan, TDumpSession& session, const TCommandIo& io);
// Everything wmain does but the watching: the arguments, the command and its output, in
// memory.
TDumpRun RunAccdump(const std::vector<std::wstring>& args);
