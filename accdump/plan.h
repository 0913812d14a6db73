// What one run of accdump is to do, as its arguments say: the command and everything it
// takes, read once by the options (options.h) and handed to the command.
#pragma once

#include "check.h"
#include "nodepath.h"
#include "session.h"
#include "watch.h"

#include <string>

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
  std::wstring HelpTopic;  // Help: a command's topic (path, find, do...), empty for the usage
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
  TCheckOptions Check;     // --check and --rules

  // The whole window's dump, written as the walk goes.
  bool Streams() const { return Command == TCommand::Dump && !HasPath; }
  // The watch times each readout itself and goes on; every other command ends at a call
  // into the target that outlasts --timeout.
  bool TimesItself() const { return Command == TCommand::Watch; }
};
