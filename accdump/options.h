// accdump's command line: one table of options and one of commands beside it, read once
// into the plan a command runs. Every command is an option of the one program (--find,
// --do, --select, --watch, --compare, --check, --rules, --help); without one the plan is
// the dump.
#pragma once

#include "commands.h"

#include <string>
#include <vector>

extern const TCommandDef kCommands[11];
const TCommandDef& CommandDef(TCommand command);
// The commands' names, for the help: "dump, find, do, ...".
std::wstring CommandNames();

// False with one line that says what is wrong.
bool ParsePlan(const std::vector<std::wstring>& args, TPlan& plan, std::wstring& error);
// What stderr shows for a bad argument: the line, then where to look.
std::wstring UsageErrorText(const std::wstring& error);

// Seconds as the options take them: a plain decimal number from 0 to 1000000 (digits with
// at most one point).
bool ParseSeconds(const std::wstring& text, double& seconds);
