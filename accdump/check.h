// accdump --check: accessibility rules run on every node of a window's tree as the walk
// adds it, for the people who make a program usable with a screen reader. The rules read
// what the dump read of each node (its name, its readout's rows, its rectangle) and, under
// --check only, what a dump does not ask: get_accParent, accNavigate and the root's own
// properties and get_accFocus.
#pragma once

#include "nodewriter.h"

#include <cstddef>
#include <string>
#include <vector>

// The exit code of a check whose findings reach --fail-on.
inline constexpr int kCheckFindings = 7;

enum class TCheckLevel { Error, Warning };

// The rules, by which the checks name them: a misspelt one does not compile.
enum class TCheckRuleId {
  NameMissing,
  NameIsRole,
  NoDefaultAction,
  StateContradiction,
  FocusMultiple,
  FocusUnknown,
  RectOutsideParent,
  RectEmpty,
  ParentMismatch,
  NavigationMismatch,
  DuplicateName,
  BadCharacters,
};

struct TCheckRule {
  TCheckRuleId Rule;
  const char* Id;
  TCheckLevel Level;
  const char* Short;  // what the rule finds, one line
  const char* Why;    // why a user is hurt
};

extern const TCheckRule kCheckRules[static_cast<std::size_t>(TCheckRuleId::BadCharacters) + 1];
const TCheckRule& CheckRule(TCheckRuleId rule);
// The rule of an id a user gave (--ignore), or null.
const TCheckRule* FindCheckRule(const std::string& id);
const char* CheckLevelText(TCheckLevel level);  // "error", "warning"

// The root (the window's client object) has no path of its own; findings on it use this.
inline constexpr char kCheckRootPath[] = "(root)";

struct TCheckFinding {
  const TCheckRule* Rule = nullptr;
  std::string Path;     // "2/0/5", or kCheckRootPath
  std::wstring Name;    // the walk's name
  std::wstring Role;    // the role's text, "-" where none was read
  std::string Message;  // UTF-8, one line
};

struct TCheckOptions {
  std::vector<std::string> Ignore;  // rule ids not run
  TCheckLevel FailOn = TCheckLevel::Error;
  bool Sarif = false;
  bool Runs(const TCheckRule& rule) const;
};

// A node whose children the walk's depth limit left unlisted, and so unchecked.
struct TCheckCut {
  std::string Path;
  std::wstring Name;
};

// What a check came to.
struct TCheckSummary {
  std::vector<TCheckCut> Cuts;
  std::size_t Rules = 0;  // rules run
  std::size_t Nodes = 0;  // nodes checked
  std::size_t Errors = 0, Warnings = 0;
  std::wstring Incomplete;  // why the walk stopped short, or empty
};

// The call into the target that never returned, and the node it was made for.
struct TCheckStall {
  std::wstring Call;    // "get_accState"
  std::string Path;     // the node's path, or kCheckRootPath
  std::wstring Name;    // the walk's name of it, where it has one yet
  bool InList = false;  // made for a child of that node not added yet (its name, its entries)
};
// "get_accState of \"OK\" (0/4)", "get_accName among the children of the client object":
// the call and its node, as the marks name them.
std::wstring CheckStallText(const TCheckStall& stall);

// The values of --ignore (rule ids by comma) and --fail-on; false with the error line.
bool ParseCheckIgnore(const std::wstring& list, TCheckOptions& options, std::wstring& error);
bool ParseCheckFailOn(const std::wstring& text, TCheckOptions& options, std::wstring& error);

// "!! cut: depth 1000 at PATH \"NAME\"": the text form's line of a cut, as it is found.
std::string CheckCutLine(const TCheckCut& cut);
// One finding's line of the text form.
std::string CheckFindingLine(const TCheckFinding& finding);
// The last line of the text form.
std::string CheckSummaryLine(const TCheckSummary& summary);

// The SARIF 2.1.0 log of one check (sarif.cpp); stall, for a check cut short by a call that
// never returned, is told as a notification on its node.
std::string CheckSarif(const TDumpWindow& window, const TCheckOptions& options,
                       const std::vector<TCheckFinding>& findings, const TCheckSummary& summary,
                       const TCheckStall* stall = nullptr);
