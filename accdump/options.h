// accdump's command line: one table of options, read once into the plan a command runs.
// Every command is an option of the one program (--find, --do, --select, --watch,
// --compare, --help); without one the plan is the dump.
#pragma once

#include "check.h"
#include "nodepath.h"
#include "session.h"
#include "watch.h"

#include <string>
#include <vector>

enum class TCommand { Help, Dump, Find, Do, Select, SetValue, Get, Watch, Compare, Check, Rules };

// What --find and its helpers ask of a node.
struct TFindOptions {
  bool ByName = false, ByRole = false, ByContains = false, ByValue = false, ByState = false;
  std::wstring Name, Role, Contains, Value, State;
  LONG StateBits = 0;  // every one of them set
  bool Any() const { return ByName || ByRole || ByContains || ByValue || ByState; }
};

struct TPlan {
  TCommand Command = TCommand::Dump;
  std::wstring HelpTopic;  // Help: path, find, do, watch, compare, or empty for the whole usage
  TDumpOptions Dump;       // the window, the format, --depth, --timeout, --paths
  bool HasPath = false;
  TAccPath Path;
  TFindOptions Find;
  TWatchOptions Watch;
  std::wstring SetValue;  // SetValue: what put_accValue is given
  std::string GetKey;     // Get: the key of the property printed
  std::wstring CompareFile;
  bool CompareLocation = false;
  double WaitSeconds = 0;  // --wait: how long the window (and the node) may take to appear
  TCheckOptions Check;  // --check and --rules

  // The whole window's dump, written as the walk goes.
  bool Streams() const { return Command == TCommand::Dump && !HasPath; }
  // The watch times each readout itself and goes on; every other command ends at a call
  // into the target that outlasts --timeout.
  bool TimesItself() const { return Command == TCommand::Watch; }
};

// False with one line that says what is wrong.
bool ParsePlan(const std::vector<std::wstring>& args, TPlan& plan, std::wstring& error);
// What stderr shows for a bad argument: the line, then where to look.
std::wstring UsageErrorText(const std::wstring& error);

// Seconds as the options take them: a plain decimal number from 0 to 1e6.
bool ParseSeconds(const std::wstring& text, double& seconds);
