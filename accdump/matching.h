// Which nodes match the --find options, over the dump's walk: what --find prints, and the
// one element --do, --select, --set-value and --get act on when it is found rather than
// named by its path.
#pragma once

#include "commands.h"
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
// --find for the commands on one element: the one match's path (and, with kept, the node;
// without, the window's client object is no match, having no path), or false with the exit
// code told.
bool FindOne(const TPlan& plan, HWND wnd, const TCommandIo& io, TAccPath& path, int& code,
             TKeptNode* kept = nullptr);
