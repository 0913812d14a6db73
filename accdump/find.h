// --find: the nodes of the whole walk that match all that is given.
#pragma once

#include "plan.h"
#include "walks.h"

#include <functional>
#include <string>

// Walks the whole window into walk, keeping the matches; false with the exit code (told
// on err) when the walk gave nothing to go on with.
bool FindMatches(HWND wnd, const TPlan& plan, TDumpWalk& walk,
                 const std::function<void(const std::wstring&)>& err, int& code);
// "named "X", of role "R"", for the messages.
std::wstring FindText(const TFindOptions& find);
// A kept node's line as --find prints it: its path first.
std::string FoundLine(const TKeptNode& node);
