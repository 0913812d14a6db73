// accdump's commands beyond the plain dump: each is an option that names what to do
// (--find, --do, --select, --watch, --compare), with the window named as for a dump and the
// element by --path or --find. An invocation with none of the toolkit's options is a plain
// dump and runs exactly as RunDump runs it.
#pragma once

#include "dump.h"

#include <functional>
#include <string>
#include <vector>

// Exit codes beyond the dump's.
inline constexpr int kDumpBadFile = 65;  // --compare: FILE is no whole accdump JSON dump

struct TToolkitIo {
  // stdout, written at once; false once it is gone (a closed pipe)
  std::function<bool(const std::string&)> Out;
  std::function<void(const std::wstring&)> Err;
};

// True when args use any of the toolkit's options (or ask for help).
bool IsToolkitCommand(const std::vector<std::wstring>& args);
// Parses args and runs the command they name; returns the exit code.
int RunToolkit(const std::vector<std::wstring>& args, const TToolkitIo& io);

// What a watcher around RunToolkit needs to know: how long one call into the target may
// take (0: no limit), and whether the command times its calls itself (--watch, whose
// readouts give up on their own and go on).
struct TToolkitPlan {
  double Timeout = 0;
  bool TimesItself = false;
};
TToolkitPlan PlanToolkit(const std::vector<std::wstring>& args);
