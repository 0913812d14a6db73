/*
 * Turns a command line into one of six jobs on a window's accessibility tree: dump, find, act,
 * select, watch or compare with an earlier JSON dump. Parse sorts the arguments into toolkit
 * options and dump arguments, rejects combinations that make no sense and settles on one command.
 * TToolkit then finds the window and runs that command. Find, act and compare share a walk that
 * throws the dump text away and keeps chosen nodes or a comparison document. Results go to io.Out
 * and messages to io.Err, and the return value is the exit code.
 */
#include "toolkit.h"

#include "act.h"
#include "compare.h"
#include "handles.h"
#include "paths.h"
#include "utf.h"
#include "watch.h"

#include <cerrno>
#include <cwchar>
#include <cwctype>

namespace {

// Appended to the dump's own usage text by RunToolkit when help is asked for without a known
// topic.
const wchar_t kCommandsText[] =
    L"\n"
    L"Commands (each names its window as above):\n"
    L"  accdump WINDOW [--path P] [--paths]         the dump; of one element's subtree with "
    L"--path\n"
    L"  accdump WINDOW --find TEXT                  every node named TEXT, with its path\n"
    L"          [--find-role ROLE] [--find-contains TEXT]\n"
    L"  accdump WINDOW (--path P | --find ...) --do       select the element, do its default "
    L"action\n"
    L"  accdump WINDOW (--path P | --find ...) --select   only select it\n"
    L"  accdump WINDOW --watch [--events LIST] [--for SECONDS] [--no-readout] [--timeout SECONDS]\n"
    L"  accdump WINDOW --compare FILE [--compare-location]\n"
    L"  accdump --help COMMAND   (path, find, do, select, watch, compare) says more\n"
    L"more exit codes: 65 --compare's FILE is no whole JSON dump of accdump\n";

// The exit 2 promised here is kDumpNoWindow: PathFound returns it when the walk itself went well
// but the path led to no node.
const wchar_t kPathHelp[] =
    L"usage: accdump WINDOW [--path P] [--paths] [--format text|json] [--depth N]\n"
    L"A path names a node by its place: the index of each node among its parent's children in\n"
    L"the walk's order, from the top level, \"2/0/5\" (0 is the first). The JSON form gives every\n"
    L"node's path in \"path\"; --paths starts each line of the text form with it.\n"
    L"  --path P   dump only the node at P and its subtree; only the objects on the way to it are\n"
    L"             asked for their children\n"
    L"  --paths    the text form starts each line with the node's path\n"
    L"exit 2 when no node is at P: the message names the last part of P that resolved.\n";

const wchar_t kFindHelp[] =
    L"usage: accdump WINDOW --find TEXT [--find-role ROLE] [--find-contains TEXT] [--format "
    L"text|json]\n"
    L"Walks the whole tree and prints every node that matches all that is given, one a line\n"
    L"with its path first (JSON: \"matches\").\n"
    L"  --find TEXT            the node's name is exactly TEXT (as the dump shows it, so\n"
    L"                         \"|Пустое имя|\" finds the unnamed)\n"
    L"  --find-role ROLE       its role is ROLE: the role's text as the dump shows it (any case)\n"
    L"                         or its number (43, 0x2B)\n"
    L"  --find-contains TEXT   its name holds TEXT, in any case\n"
    L"Either helper may be given alone. With --do or --select the one match is acted on.\n"
    L"exit 0 with matches, 2 when none matches (or, for --do and --select, more than one).\n";

const wchar_t kDoHelp[] =
    L"usage: accdump WINDOW (--path P | --find ...) --do [--format text|json]\n"
    L"       accdump WINDOW (--path P | --find ...) --select [--format text|json]\n"
    L"--do calls accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION) and then\n"
    L"accDoDefaultAction on the element with its own child id (a simple element is asked\n"
    L"through its parent, as accinspect's \"Выполнить\" asks it); --select makes only the first\n"
    L"call. Each call is printed with its HRESULT, then the element as it reads after them.\n"
    L"exit 0 done, 1 the action failed (stderr names the call: accDoDefaultAction for --do,\n"
    L"accSelect for --select), 2 no such element, 4 the target ended.\n";

const wchar_t kWatchHelp[] =
    L"usage: accdump WINDOW --watch [--events LIST] [--for SECONDS] [--no-readout]\n"
    L"                      [--timeout SECONDS] [--format text|json]\n"
    L"Hooks the accessibility events of the window's process (SetWinEventHook, out of context)\n"
    L"and prints one line per event as it comes: milliseconds since the start, the event's\n"
    L"name (unknown ones in hex), window, object id, child id and the readout of the event's\n"
    L"object (AccessibleObjectFromEvent: name | role | state). JSON: one object per line.\n"
    L"The first line says what is watched, the last counts the events seen, printed and lost.\n"
    L"  --events LIST      only these, by comma: focus, name, state, value, selection, show,\n"
    L"                     hide, reorder, create, destroy, location, ... or numbers (0x8005)\n"
    L"  --for SECONDS      end after that long (default: until Ctrl+C or the target ends)\n"
    L"  --no-readout       the events only, no call into the target\n"
    L"  --timeout SECONDS  wait that long at most for one readout (default 20); while a target\n"
    L"                     does not answer, events are printed without readout\n"
    L"exit 0 at Ctrl+C or the end of --for, 4 when the target ends, 1 when the output closes.\n";

// Exit 1 for "different" is kDumpFailed, which Compare returns as soon as the list of differences
// is not empty. Exit 65 is kDumpBadFile, returned before the window is walked.
const wchar_t kCompareHelp[] =
    L"usage: accdump WINDOW --compare FILE [--compare-location] [--format text|json]\n"
    L"Dumps the window and compares it with FILE, an earlier `accdump --format json` dump,\n"
    L"node by node by path: prints each added, removed and changed node (changed: each field,\n"
    L"old -> new), then a line of counts. Compared: names, roles, states (by number where both\n"
    L"dumps have one), default actions, child ids and the structure.\n"
    L"  --compare-location   rectangles too, each relative to its dump's window client area\n"
    L"exit 0 equal, 1 different, 65 FILE is unreadable, no JSON, truncated or no whole dump.\n";

enum class TCommand { Dump, Find, Do, Select, Watch, Compare };

// Filled by Parse and read-only afterwards. The bools record which options were given, so an empty
// value such as "--find=" still counts as a search by name. Command is derived from them at the
// end of Parse and stays Dump for a plain --path.
struct TToolkitOptions {
  TDumpOptions Dump;
  bool Help = false;
  std::wstring HelpTopic;
  bool Paths = false;
  bool HasPath = false;
  TAccPath Path;
  bool ByName = false, ByRole = false, ByContains = false;
  std::wstring Name, Role, Contains;
  bool DoAction = false, Select = false, Watch = false, Compare = false;
  std::wstring CompareFile;
  bool CompareLocation = false;
  TWatchOptions WatchOptions;
  bool WatchOnly = false;  // an option of --watch was given
  TCommand Command = TCommand::Dump;
  bool Finds() const { return ByName || ByRole || ByContains; }
};

// The toolkit's own options; every other argument is the dump's.
struct TOptionDef {
  // Compared whole, so an argument of the form --name=value has to go through NameOf first.
  const wchar_t* Name;
  // True when the option must have a value, either after "=" or as the next argument; false makes
  // "--do=1" an error.
  bool Value;
};
// This table decides which arguments belong to the toolkit, both for Parse and for
// IsToolkitCommand. A new option needs a row here, a branch in Parse and, if it takes a value and
// is not about --watch, a case in TopicOf, whose fallback is the watch help.
constexpr TOptionDef kOptions[] = {
    {L"--paths", false},
    {L"--path", true},
    {L"--find", true},
    {L"--find-role", true},
    {L"--find-contains", true},
    {L"--do", false},
    {L"--select", false},
    {L"--watch", false},
    {L"--events", true},
    {L"--for", true},
    {L"--no-readout", false},
    {L"--compare", true},
    {L"--compare-location", false},
};

// Gives a pointer into the static table, or nullptr for an argument that is to be handed on to the
// dump's parser.
const TOptionDef* OptionDef(const std::wstring& name) {
  for (const TOptionDef& s : kOptions)
    if (name == s.Name) return &s;
  return nullptr;
}

// Cuts an option at its first "=": "--path=2/0" gives "--path". An argument that does not start
// with "--" comes back whole, so "a=b" is left alone.
std::wstring NameOf(const std::wstring& arg) {
  const std::size_t eq = arg.find(L'=');
  return arg.rfind(L"--", 0) == 0 && eq != std::wstring::npos ? arg.substr(0, eq) : arg;
}

// Takes seconds with a fraction and gives milliseconds, rounded to the nearest: "1.5" becomes
// 1500. ms is written only on success.
bool ParseSeconds(const std::wstring& s, DWORD& ms) {
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  const double v = std::wcstod(s.c_str(), &end);
  // Written as !(v > 0) so that NaN, which wcstod accepts as text, is refused along with zero and
  // negatives. The test of *end refuses trailing characters, as in "5s".
  if (errno || *end != L'\0' || !(v > 0) || v > 86400.0 * 365) return false;
  ms = static_cast<DWORD>(v * 1000.0 + 0.5);
  // A tiny positive time would round to nothing: 0.0004 s gives 0.9, cut to 0, and is raised to 1
  // ms.
  if (ms == 0) ms = 1;
  return true;
}

// The nullptr for an unknown topic is used twice: Parse tests with it whether the word after
// --help is a topic at all, and RunToolkit falls back to the general usage on it.
const wchar_t* TopicHelp(const std::wstring& topic) {
  if (topic == L"path" || topic == L"paths") return kPathHelp;
  if (topic == L"find") return kFindHelp;
  if (topic == L"do" || topic == L"select") return kDoHelp;
  if (topic == L"watch") return kWatchHelp;
  if (topic == L"compare") return kCompareHelp;
  return nullptr;
}

// The command whose help an option's "--help" asks for.
std::wstring TopicOf(const std::wstring& option) {
  if (option == L"--path" || option == L"--paths") return L"path";
  if (option.rfind(L"--find", 0) == 0) return L"find";
  if (option.rfind(L"--compare", 0) == 0) return L"compare";
  if (option == L"--do" || option == L"--select") return L"do";
  return L"watch";  // --watch, --events, --for, --no-readout
}

// Returns false so that a parser can set the message and leave in one statement.
bool Fail(std::wstring& error, std::wstring text) {
  error = std::move(text);
  return false;
}

// Works in three steps: the loop sorts and reads the arguments, then the combination checks choose
// the command, then the dump's parser gets what was set aside in rest. On false, o may be half
// filled and error holds the text to show.
bool Parse(const std::vector<std::wstring>& args, TToolkitOptions& o, std::wstring& error) {
  std::vector<std::wstring> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const std::wstring name = NameOf(arg);
    if (name == L"--help" || name == L"-h" || name == L"/?") {
      o.Help = true;
      // The next word is taken as a topic only if it is one. In "--help find" it is consumed; any
      // other word goes round the loop as an ordinary argument.
      if (i + 1 < args.size() && TopicHelp(args[i + 1])) o.HelpTopic = args[++i];
      continue;
    }
    const TOptionDef* def = OptionDef(name);
    if (!def) {
      rest.push_back(arg);
      // The value travels with its option, so a dump option's value that looks like a toolkit
      // option is not taken for one. In "--format json" both words move to rest together.
      if (IsDumpValueOption(arg) && i + 1 < args.size()) rest.push_back(args[++i]);
      continue;
    }
    std::wstring value;
    // A name shorter than the argument means NameOf found an "=". For "--path=2/0" the name has 6
    // characters and the value starts at index 7. This form also passes a literal --help as a
    // value: "--find=--help" searches for that name.
    if (name.size() < arg.size()) {
      if (!def->Value) return Fail(error, name + L" takes no value");
      value = arg.substr(name.size() + 1);
    } else if (def->Value) {
      // "--compare --help" asks for the command's help, not to read a file named --help.
      if (i + 1 < args.size() && NameOf(args[i + 1]) == L"--help") {
        o.Help = true;
        o.HelpTopic = TopicOf(name);
        ++i;
        continue;
      }
      if (i + 1 >= args.size()) return Fail(error, name + L" needs a value");
      value = args[++i];
    }
    if (name == L"--paths") {
      o.Paths = true;
    } else if (name == L"--path") {
      if (!ParseAccPath(value, o.Path))
        return Fail(error, L"--path takes indices joined by /, as 2/0/5, not \"" + value + L"\"");
      o.HasPath = true;
    } else if (name == L"--find") {
      o.ByName = true;
      o.Name = value;
    } else if (name == L"--find-role") {
      if (value.empty()) return Fail(error, L"--find-role needs a role's text or number");
      o.ByRole = true;
      o.Role = value;
    } else if (name == L"--find-contains") {
      o.ByContains = true;
      o.Contains = value;
    } else if (name == L"--do") {
      o.DoAction = true;
    } else if (name == L"--select") {
      o.Select = true;
    } else if (name == L"--watch") {
      o.Watch = true;
    } else if (name == L"--events") {
      if (!ParseWatchEvents(value, o.WatchOptions.Events, error)) return false;
      o.WatchOptions.EventsText = value;
      o.WatchOnly = true;
    } else if (name == L"--for") {
      if (!ParseSeconds(value, o.WatchOptions.ForMs))
        return Fail(error, L"--for takes a number of seconds above 0, not \"" + value + L"\"");
      o.WatchOnly = true;
    } else if (name == L"--no-readout") {
      o.WatchOptions.Readout = false;
      o.WatchOnly = true;
    } else if (name == L"--compare") {
      if (value.empty()) return Fail(error, L"--compare needs the file of an earlier JSON dump");
      o.Compare = true;
      o.CompareFile = value;
    } else if (name == L"--compare-location") {
      o.CompareLocation = true;
    }
  }
  // Help is answered before the combination checks and before the dump's arguments are parsed, so
  // "--do --help" works without an element. Errors already met in the loop, such as "--do=1",
  // still come first. With several options given, the order of the tests below picks the topic.
  if (o.Help) {
    // "accdump --watch --help": that command's help.
    if (o.HelpTopic.empty())
      o.HelpTopic = o.Watch                    ? L"watch"
                    : o.Compare                ? L"compare"
                    : (o.DoAction || o.Select) ? L"do"
                    : o.Finds()                ? L"find"
                    : (o.HasPath || o.Paths)   ? L"path"
                                               : L"";
    return true;
  }

  // The bools add up as 0 or 1, so "--do --do" counts as one command while "--do --select" makes 2
  // and is refused.
  const int commands = o.DoAction + o.Select + o.Watch + o.Compare;
  if (commands > 1) return Fail(error, L"give one of --do, --select, --watch and --compare");
  if (o.DoAction || o.Select) {
    const char* what = o.DoAction ? "--do" : "--select";
    const std::wstring w(what, what + std::char_traits<char>::length(what));
    if (!o.HasPath && !o.Finds())
      return Fail(error, w + L" needs the element: --path P or --find TEXT");
    if (o.HasPath && o.Finds()) return Fail(error, L"name the element one way: --path or --find");
    o.Command = o.DoAction ? TCommand::Do : TCommand::Select;
  } else if (o.Watch) {
    if (o.HasPath || o.Finds())
      return Fail(error, L"--watch watches the whole window: no --path or --find");
    o.Command = TCommand::Watch;
  } else if (o.Compare) {
    if (o.HasPath || o.Finds())
      return Fail(error, L"--compare compares the whole window: no --path or --find");
    o.Command = TCommand::Compare;
  } else if (o.Finds()) {
    if (o.HasPath) return Fail(error, L"--find searches the whole window: no --path with it");
    o.Command = TCommand::Find;
  }
  // These checks come after the command is settled. An option that would have no effect on the
  // chosen command is reported rather than silently ignored.
  if (o.WatchOnly && o.Command != TCommand::Watch)
    return Fail(error, L"--events, --for and --no-readout go with --watch");
  if (o.CompareLocation && o.Command != TCommand::Compare)
    return Fail(error, L"--compare-location goes with --compare");
  if (o.Paths && o.Command != TCommand::Dump)
    return Fail(error, L"--paths goes with a dump (the other commands always print paths)");

  if (!ParseDumpArgs(rest, o.Dump, error)) return false;
  // Must follow ParseDumpArgs, which fills Depth. A dump by --path still has the command Dump, so
  // --depth is accepted with it.
  if (o.Dump.Depth != kDumpAllDepths && o.Command != TCommand::Dump)
    return Fail(error, L"--depth goes with a dump");
  o.Dump.Paths = o.Paths;
  // Taken over after the dump's parser has run, since --format and --timeout are its options. A
  // timeout of 1.5 s becomes 1500 ms for the watch, and one of 0 or below becomes INFINITE.
  o.WatchOptions.Json = o.Dump.Json;
  // The dump's --timeout: for the watch, how long one call of a readout may take.
  o.WatchOptions.ReadoutTimeoutMs =
      o.Dump.Timeout > 0 ? static_cast<DWORD>(o.Dump.Timeout * 1000.0 + 0.5) : INFINITE;
  return true;
}

// Case folded the system's way, so Cyrillic and Greek fold too.
std::wstring Fold(const std::wstring& s) {
  if (s.empty()) return s;
  std::wstring out(s);
  CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

// A role that reads to its end as a number is compared by number, and only with nodes that have
// one; anything else is compared as text without regard to case. Base 0 lets "43" and "0x2B" mean
// the same role. A node without a readout matches no role.
bool RoleMatches(const TDumpReadout& r, const std::wstring& role) {
  if (!r.Present) return false;
  wchar_t* end = nullptr;
  const long n = std::wcstol(role.c_str(), &end, 0);
  if (!role.empty() && *end == L'\0') return r.HasRoleNumber && r.RoleNumber == n;
  return Fold(r.Role) == Fold(role);
}

// The given tests are joined by "and": with --find and --find-role a node must pass both. The name
// test is exact, while --find-contains folds both sides first; an empty text there is found in
// every name.
bool Matches(const TDumpTree& tree, std::size_t i, const TToolkitOptions& o) {
  const std::wstring& name = tree.Nodes()[i].Text;
  if (o.ByName && name != o.Name) return false;
  if (o.ByRole && !RoleMatches(tree.Info(i).Readout, o.Role)) return false;
  if (o.ByContains && Fold(name).find(Fold(o.Contains)) == std::wstring::npos) return false;
  return true;
}

// Describes the search for messages that read "no node ..." or "3 nodes ...". With a name and a
// role it gives: named "OK", of role "43".
std::wstring FindText(const TToolkitOptions& o) {
  std::wstring text;
  auto add = [&text](const std::wstring& part) { text += (text.empty() ? L"" : L", ") + part; };
  if (o.ByName) add(L"named \"" + o.Name + L"\"");
  if (o.ByRole) add(L"of role \"" + o.Role + L"\"");
  if (o.ByContains) add(L"whose name holds \"" + o.Contains + L"\"");
  return text;
}

// The level is set to 1 for every match, so the lines of a list have the same indent however deep
// their nodes lie; the path tells the place instead.
std::string MatchLine(const TDumpTree& tree, std::size_t i) {
  TDumpNodeView view = DumpNodeView(tree, i);
  view.Level = 1;
  return DumpTextLine(view, true) + "\n";
}

// A node's JSON object without its children, its child count last.
std::string NodeObject(const TDumpTree& tree, std::size_t i, const std::string& indent) {
  const TDumpNodeView v = DumpNodeView(tree, i);
  const TDumpReadout& r = *v.Readout;
  const std::string in = indent + "  ";
  // The number is null when the node gave only text. This differs from a node without a readout,
  // for which the whole role and state are null.
  auto value = [&in](const char* key, const std::wstring& text, bool has, LONG number) {
    return in + "\"" + key + "\": {\"text\": " + JsonString(text) +
           ", \"number\": " + (has ? std::to_string(number) : std::string("null")) + "},\n";
  };
  std::string out = indent + "{\n" + in + "\"path\": \"" + v.Path + "\",\n";
  out += in + "\"name\": " + JsonString(v.Name) + ",\n";
  if (r.Present) {
    out += value("role", r.Role, r.HasRoleNumber, r.RoleNumber);
    out += value("state", r.State, r.HasStateNumber, r.StateNumber);
    out += in + "\"default_action\": " + JsonString(r.DefAction) + ",\n";
  } else {
    out +=
        in + "\"role\": null,\n" + in + "\"state\": null,\n" + in + "\"default_action\": null,\n";
  }
  out += in + "\"child_id\": " + std::to_string(v.ChildId) + ",\n";
  if (const TAccLocation* rect = v.Rect)
    out += in + "\"rect\": {\"left\": " + std::to_string(rect->Left) +
           ", \"top\": " + std::to_string(rect->Top) +
           ", \"width\": " + std::to_string(rect->Width) +
           ", \"height\": " + std::to_string(rect->Height) + "},\n";
  else
    out += in + "\"rect\": null,\n";
  // The last field has no comma after it and the object ends without a newline, so that Find can
  // put ",\n" between matches and Act can put the object in place as a value.
  out += in + "\"child_count\": " + std::to_string(tree.Info(i).Children) + "\n" + indent + "}";
  return out;
}

// What a command keeps of a walk whose tree it looks at rather than prints: the nodes it
// chose, as lines and objects with their paths, or the whole tree for a comparison.
struct TKeptNode {
  TAccPath Path;
  std::string Line, Object;
};

// Code and Err are the dump's exit code and messages. Kept is filled only when a keep function was
// given, Doc only when a comparison was asked for.
struct TDumpWalk {
  TDumpWindow Window;
  int Code = kDumpOk;
  std::wstring Err;
  std::wstring Incomplete;  // why the walk stopped short, or empty
  std::vector<TKeptNode> Kept;
  TCompareDoc Doc;
};

// The dump's walk, its output not kept: keep(tree, i) picks the nodes to keep, doc asks
// for the whole tree's comparison form.
void WalkDumpWindow(HWND wnd, const TDumpOptions& options, TDumpWalk& walk,
                    const TDumpWalker& walker,
                    const std::function<bool(const TDumpTree&, std::size_t)>& keep,
                    bool doc = false) {
  // The user's depth, format and path settings are overridden because the text made here is
  // dropped. Full depth matters: a limited walk would miss matches and show nodes as removed in a
  // comparison.
  TDumpOptions quiet = options;
  quiet.Json = false;
  quiet.Depth = kDumpAllDepths;
  quiet.Paths = false;
  TDumpStringSink sink;
  TDumpSession session(quiet, sink);
  // Has to come before DumpWindow, since the Walked hook passes this description on to the
  // comparison document.
  walk.Window = DescribeDumpWindow(wnd);
  TDumpWalkHooks hooks;
  hooks.Walker = walker;
  hooks.Walked = [&](const TDumpTree& tree) {
    // Kept follows the order of the tree's nodes, and nodes marked AfterEnd are left out. The test
    // of keep itself lets Compare pass nullptr and keep nothing.
    for (std::size_t i = 0; i < tree.Nodes().size(); ++i)
      if (!tree.Info(i).AfterEnd && keep && keep(tree, i))
        walk.Kept.push_back(
            {DumpNodePath(tree, i), MatchLine(tree, i), NodeObject(tree, i, "    ")});
    if (doc) walk.Doc = CompareDocFromTree(tree, walk.Window);
  };
  walk.Code = DumpWindow(wnd, quiet, session, &hooks);
  walk.Err = session.Messages();
  // Incomplete stays empty for kDumpOk and for a window without a client object.
  if (walk.Code == kDumpFailed || walk.Code == kDumpTargetEnded || walk.Code == kDumpNoAnswer) {
    // The session's last message says why, as "accdump: ...".
    std::wstring why = walk.Err;
    while (!why.empty() && why.back() == L'\n') why.pop_back();
    const std::size_t line = why.rfind(L'\n');
    why = why.substr(line == std::wstring::npos ? 0 : line + 1);
    if (why.rfind(L"accdump: ", 0) == 0) why = why.substr(9);
    walk.Incomplete = why.empty() ? L"the walk stopped short" : why;
  }
}

// An object kept at four spaces of indent, as it stands at two.
std::string Reindent(const std::string& object) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t end; start < object.size(); start = end + 1) {
    end = object.find('\n', start);
    if (end == std::string::npos) end = object.size();
    const std::string line = object.substr(start, end - start);
    out += (out.empty() ? "" : "\n") + (line.rfind("  ", 0) == 0 ? line.substr(2) : line);
  }
  return out;
}

// A walk's own failure (no client object, an error beneath it): nothing to go on with.
bool WalkFailed(const TDumpWalk& walk, const TToolkitIo& io, int& code) {
  if (walk.Code == kDumpOk) return false;
  io.Err(walk.Err);
  code = walk.Code;
  return true;
}

// Runs one parsed command on one window. It keeps references to the options and to io, so both
// must outlive it; RunToolkit holds them until Run returns.
class TToolkit {
public:
  TToolkit(const TToolkitOptions& o, const TToolkitIo& io) : o_(o), io_(io) {}

  // Finds the window first and stores it in wnd_, which every command reads. For that reason the
  // commands are private and reached from here.
  int Run() {
    std::wstring error;
    wnd_ = FindDumpTarget(o_.Dump, error);
    if (!wnd_) {
      io_.Err(L"accdump: " + error + L"\n");
      return kDumpNoWindow;
    }
    switch (o_.Command) {
    case TCommand::Dump: return o_.HasPath ? DumpPath() : Dump();
    case TCommand::Find: return Find();
    case TCommand::Do:
    case TCommand::Select: return Act();
    case TCommand::Watch: return Watch();
    case TCommand::Compare: return Compare();
    }
    return kDumpFailed;
  }

private:
  void Out(const std::string& text) { io_.Out(text); }

  // The plain dump, with the user's own options. The output gathered so far is printed even if the
  // walk failed, followed by the messages and the walk's code.
  int Dump() {
    const TDumpRun run = DumpWindow(wnd_, o_.Dump);
    Out(run.Out);
    if (!run.Err.empty()) io_.Err(run.Err);
    return run.Code;
  }

  // The walker that resolves the path and hands the element to `then`, all inside the
  // dump's walk so that the target's end is told as for a dump.
  static TDumpWalker PathWalker(const TAccPath& path, TPathLookup& lookup,
                                std::function<TAccWalkResult(TDumpTree&, TAccWalkHost&)> then) {
    // Path and lookup are captured by reference and must live until the walk is over; then is
    // copied. lookup is filled before then is called, so the callback may read lookup.Element.
    return [&path, &lookup, then](HWND wnd, TDumpTree& tree, TAccWalkHost& host) {
      lookup = ResolveAccPath(wnd, path);
      if (lookup.Result == TPathResult::NoClientObject) {
        host.ReportError(kNoClientObjectText);
        return TAccWalkResult::NoClientObject;
      }
      // A path that leads nowhere is no failure of the walk, so it ends as completed and the
      // reason stays in lookup for PathFound to report.
      if (lookup.Result != TPathResult::Found) return TAccWalkResult::Completed;
      return then(tree, host);
    };
  }

  // After a walk by path: false with the exit code when the path led nowhere.
  // A target that ended after the element was found still gets what was read of it.
  bool PathFound(const TDumpWalk& walk, const TAccPath& path, const TPathLookup& lookup,
                 int& code) {
    // The order of these tests matters. An element found before the target ended is still worth
    // printing. Otherwise a failed walk is reported before the path, since a target that died
    // while the path was being resolved would look like a wrong path.
    if (walk.Code == kDumpTargetEnded && lookup.Result == TPathResult::Found) return true;
    if (WalkFailed(walk, io_, code)) return false;
    if (lookup.Result == TPathResult::Found) return true;
    io_.Err(L"accdump: " + PathLookupError(path, lookup) + L"\n");
    code = kDumpNoWindow;
    return false;
  }

  // Drives DumpWindow directly instead of through WalkDumpWindow, because here the text is the
  // result and the user's format and depth apply. The text waits in the sink until PathFound
  // agrees, so a wrong path prints no half-made dump.
  int DumpPath() {
    TPathLookup lookup;
    TDumpWalkHooks hooks;
    hooks.Walker = PathWalker(o_.Path, lookup, [&](TDumpTree& tree, TAccWalkHost& host) {
      return WalkElement(lookup.Element, o_.Path, tree, host, true);
    });
    TDumpStringSink sink;
    TDumpSession session(o_.Dump, sink);
    TDumpWalk walk;
    walk.Code = DumpWindow(wnd_, o_.Dump, session, &hooks);
    walk.Err = session.Messages();
    int code = kDumpOk;
    if (!PathFound(walk, o_.Path, lookup, code)) return code;
    Out(sink.Text());
    if (!walk.Err.empty()) io_.Err(walk.Err);
    return walk.Code;
  }

  // Walks the whole window for the find; the matches, or an exit code.
  bool FindMatches(TDumpWalk& walk, int& code) {
    WalkDumpWindow(wnd_, o_.Dump, walk, nullptr,
                   [this](const TDumpTree& tree, std::size_t i) { return Matches(tree, i, o_); });
    // The end of the target is let through with true, so each caller decides: Find prints the
    // matches it has, Act refuses to go on. The codes listed here are reported at once and end the
    // command.
    if (walk.Code == kDumpNoClientObject || walk.Code == kDumpFailed ||
        walk.Code == kDumpNoAnswer) {
      WalkFailed(walk, io_, code);
      return false;
    }
    return true;
  }

  // Prints whatever matched, even when the target ended during the walk, and marks the result as
  // incomplete. That code then wins over "no node", because an unfinished walk cannot prove that
  // nothing matches.
  int Find() {
    TDumpWalk walk;
    int code = kDumpOk;
    if (!FindMatches(walk, code)) return code;
    if (o_.Dump.Json) {
      std::string out = "{\n  \"window\": " + DumpWindowJson(walk.Window) + ",\n";
      out += std::string("  \"complete\": ") + (walk.Incomplete.empty() ? "true" : "false") + ",\n";
      out += "  \"incomplete\": " +
             (walk.Incomplete.empty() ? std::string("null") : JsonString(walk.Incomplete)) + ",\n";
      out += "  \"matches\": [";
      for (std::size_t k = 0; k < walk.Kept.size(); ++k)
        out += (k ? ",\n" : "\n") + walk.Kept[k].Object;
      out += walk.Kept.empty() ? "]\n}\n" : "\n  ]\n}\n";
      Out(out);
    } else {
      std::string out;
      for (const TKeptNode& n : walk.Kept) out += n.Line;
      if (!walk.Incomplete.empty()) out += "!! incomplete: " + Utf8(walk.Incomplete) + "\n";
      Out(out);
    }
    if (!walk.Err.empty()) io_.Err(walk.Err);
    if (walk.Code != kDumpOk) return walk.Code;
    if (walk.Kept.empty()) {
      io_.Err(L"accdump: no node " + FindText(o_) + L"\n");
      return kDumpNoWindow;
    }
    return kDumpOk;
  }

  // Names the object that received the call. A simple element has no object of its own and is
  // asked through its parent, so the last index is dropped: for 2/0/5 the call is on 2/0, and for
  // a single index on the client object.
  std::string CallOn(const TAccPath& path, const TAccElement& element) {
    if (!element.Simple()) return AccPathText(path);
    if (path.size() == 1) return "the client object";
    return AccPathText(TAccPath(path.begin(), path.end() - 1));
  }

  // Up to two walks: one over the whole window to turn a search into a path, then one that
  // resolves the path, makes the calls and reads the element. With --path the first is skipped.
  int Act() {
    TAccPath path = o_.Path;
    if (o_.Finds()) {
      TDumpWalk find;
      int code = kDumpOk;
      if (!FindMatches(find, code)) return code;
      const std::vector<TKeptNode>& found = find.Kept;
      // A walk cut short may have missed a second match, so the single one it found is not acted
      // on.
      if (find.Code == kDumpTargetEnded) {
        io_.Err(find.Err);
        return kDumpTargetEnded;
      }
      // Exactly one match is needed, as acting on the first of several would be a guess. The
      // candidates go to stderr with their paths, ready to be given to --path.
      if (found.size() != 1) {
        std::wstring text = found.empty()
                                ? L"accdump: no node " + FindText(o_) + L"\n"
                                : L"accdump: " + std::to_wstring(found.size()) + L" nodes " +
                                      FindText(o_) + L"; name one by --path:\n";
        std::string lines;
        for (const TKeptNode& n : found) lines += n.Line;
        io_.Err(text + Utf16(lines));
        return kDumpNoWindow;
      }
      // Only the path is carried over. The second walk resolves it afresh, so the element acted on
      // is the one at that place at that moment.
      path = found[0].Path;
    }
    const bool doAction = o_.Command == TCommand::Do;
    std::vector<TActCall> calls;
    TAccElement element;
    TDumpWalk walk;
    TPathLookup lookup;
    WalkDumpWindow(wnd_, o_.Dump, walk,
                   PathWalker(path, lookup,
                              [&](TDumpTree& tree, TAccWalkHost& host) {
                                // Copied out of the lookup because it is needed after the walk,
                                // for the check of Acc and for CallOn.
                                element = lookup.Element;
                                // The calls come before WalkElement so that the readout shows the
                                // element after the action. Both run inside the walk, which lets
                                // the end of the target be noticed during either.
                                calls = ActOnElement(element, doAction);
                                return WalkElement(element, path, tree, host, false);
                              }),
                   [](const TDumpTree&, std::size_t) { return true; });
    int code = kDumpOk;
    if (!PathFound(walk, path, lookup, code)) return code;
    // Checked before any output is written, so this case leaves stdout empty.
    if (!element.Acc) {
      io_.Err(L"accdump: the node at " + AccPathWide(path) +
              L" refused IAccessible: there is nothing to call\n");
      return kDumpFailed;
    }
    const std::string on = CallOn(path, element);
    if (o_.Dump.Json) {
      std::string out = "{\n  \"window\": " + DumpWindowJson(walk.Window) + ",\n  \"path\": \"" +
                        AccPathText(path) + "\",\n  \"calls\": [";
      for (std::size_t k = 0; k < calls.size(); ++k) {
        const TActCall& c = calls[k];
        out += std::string(k ? "," : "") + "\n    {\"call\": \"" + c.Call + "\", \"on\": \"" + on +
               "\"";
        if (c.Call == "accSelect") out += ", \"flags\": " + std::to_string(c.Flags);
        out += ", \"child_id\": " + std::to_string(c.ChildId) + ", \"hresult\": \"" +
               HresultHex(c.Result) + "\", \"result\": " +
               (HresultName(c.Result).empty() ? std::string("null")
                                              : "\"" + HresultName(c.Result) + "\"") +
               "}";
      }
      out += "\n  ],\n  \"complete\": " + std::string(walk.Incomplete.empty() ? "true" : "false") +
             ",\n";
      // Null when the walk kept no node, as may happen if the target ended after the calls.
      out += "  \"element\": " +
             (walk.Kept.empty() ? std::string("null") : Reindent(walk.Kept[0].Object)) + "\n}\n";
      Out(out);
    } else {
      std::string out;
      for (const TActCall& c : calls) {
        const std::string name = HresultName(c.Result);
        out += ActCallText(c) + " on " + on + ": " + HresultHex(c.Result) +
               (name.empty() ? "" : " " + name) + "\n";
      }
      if (!walk.Kept.empty()) out += walk.Kept[0].Line;
      if (!walk.Incomplete.empty()) out += "!! incomplete: " + Utf8(walk.Incomplete) + "\n";
      Out(out);
    }
    // The calls have been printed by now. The end of the target is reported ahead of a failed
    // call, so the exit code tells the caller that the window is gone.
    if (walk.Code == kDumpTargetEnded) {
      io_.Err(walk.Err);
      return kDumpTargetEnded;
    }
    // The action decides: "Выполнить" too goes on to the action whatever accSelect said.
    const TActCall& decisive = calls.back();
    // Compared with S_OK itself, not with SUCCEEDED: S_FALSE, a success code in COM, counts as a
    // failure here.
    if (decisive.Result != S_OK) {
      const std::string name = HresultName(decisive.Result);
      io_.Err(L"accdump: " + Utf16(ActCallText(decisive)) + L" on " + Utf16(on) + L" failed: " +
              Utf16(HresultHex(decisive.Result)) + (name.empty() ? L"" : L" " + Utf16(name)) +
              L"\n");
      return kDumpFailed;
    }
    return kDumpOk;
  }

  int Watch() {
    std::wstring err;
    // The output function is handed over so that lines can be printed as events come. The watch
    // makes no walk of the tree, and its message is printed whatever its code is.
    const int code = RunWatch(wnd_, o_.WatchOptions, io_.Out, err);
    if (!err.empty()) io_.Err(err);
    return code;
  }

  // The file is read and checked in full before the window is walked, so a bad file costs no calls
  // into the target.
  int Compare() {
    std::string bytes;
    std::wstring error;
    if (!ReadFileBytes(o_.CompareFile, bytes, error)) {
      io_.Err(L"accdump: " + o_.CompareFile + L": " + error + L"\n");
      return kDumpBadFile;
    }
    TCompareDoc earlier;
    if (!ReadCompareDoc(bytes, earlier, error)) {
      io_.Err(L"accdump: " + o_.CompareFile + L": " + error + L"\n");
      return kDumpBadFile;
    }
    // Rectangles are compared relative to the window's client area. Without it in the earlier
    // dump, a window that was merely moved could not be told from one whose elements moved.
    if (o_.CompareLocation && !earlier.HasClient) {
      io_.Err(L"accdump: " + o_.CompareFile +
              L": the dump does not give the window's client area (\"window\": \"client\"), which "
              L"--compare-location needs\n");
      return kDumpBadFile;
    }
    TDumpWalk walk;
    WalkDumpWindow(wnd_, o_.Dump, walk, nullptr, nullptr, true);
    int code = kDumpOk;
    // Unlike Find, this accepts no partial walk: the nodes it did not reach would be listed as
    // removed.
    if (WalkFailed(walk, io_, code)) return code;
    const TCompareDoc& now = walk.Doc;
    const std::vector<TDifference> diffs = CompareDocs(earlier, now, o_.CompareLocation);
    // Counts the nodes of the window as it is now, not those in the file.
    const std::size_t compared = CountNodes(now.Top);
    Out(o_.Dump.Json ? FormatDifferencesJson(diffs, compared, walk.Window, o_.CompareLocation)
                     : FormatDifferencesText(diffs, compared));
    return diffs.empty() ? kDumpOk : kDumpFailed;
  }

  static bool ReadFileBytes(const std::wstring& path, std::string& bytes, std::wstring& error) {
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      error = L"cannot be opened (error " + std::to_wstring(GetLastError()) + L")";
      return false;
    }
    LARGE_INTEGER size = {};
    // A dump of the deepest and widest tree the walk allows stays far below this.
    constexpr LONGLONG kMaxFile = 1LL << 30;
    // A file of exactly 1 GB still passes. The limit also keeps the size within a DWORD, which the
    // length given to ReadFile relies on.
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxFile) {
      error = L"is larger than any dump (1 GB)";
      return false;
    }
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    // ReadFile may give less than was asked for, so it is repeated from where it stopped. The size
    // was taken once: a file that grows meanwhile is read up to its old end, and one that shrinks
    // makes got 0 and is refused. An empty file skips the loop and succeeds with no bytes.
    while (done < bytes.size()) {
      DWORD got = 0;
      if (!ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got,
                    nullptr) ||
          got == 0) {
        error = L"could not be read to its end";
        return false;
      }
      done += got;
    }
    return true;
  }

  const TToolkitOptions& o_;
  const TToolkitIo& io_;
  HWND wnd_ = nullptr;
};

}  // namespace

// One toolkit option or request for help anywhere is enough. The arguments are stepped through as
// in Parse, with the value of a dump option skipped, so both agree on what is an option.
bool IsToolkitCommand(const std::vector<std::wstring>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring name = NameOf(args[i]);
    if (name == L"--help" || name == L"-h" || name == L"/?" || OptionDef(name)) return true;
    if (IsDumpValueOption(args[i])) ++i;  // its value is the dump's, whatever it looks like
  }
  return false;
}

// Parses the arguments without running or printing anything. Bad arguments and requests for help
// give the default plan; the error text is dropped here, and RunToolkit makes it again from the
// same arguments.
TToolkitPlan PlanToolkit(const std::vector<std::wstring>& args) {
  TToolkitOptions options;
  std::wstring error;
  TToolkitPlan plan;
  if (!Parse(args, options, error) || options.Help) return plan;
  plan.Timeout = options.Dump.Timeout;
  // A watch may run without end, so it is marked as keeping its own time; the other commands leave
  // this false.
  plan.TimesItself = options.Command == TCommand::Watch;
  return plan;
}

int RunToolkit(const std::vector<std::wstring>& args, const TToolkitIo& io) {
  TToolkitOptions options;
  std::wstring error;
  if (!Parse(args, options, error)) {
    io.Err(L"accdump: " + error + L"\n" + kDumpTryHelpText);
    return kDumpUsage;
  }
  if (options.Help) {
    // An empty or unknown topic gives nullptr, and the general usage with the list of commands is
    // printed instead. Help counts as success and goes to the normal output, while a usage error
    // goes to io.Err.
    const wchar_t* topic = TopicHelp(options.HelpTopic);
    io.Out(Utf8(topic ? std::wstring(topic) : std::wstring(kDumpUsageText) + kCommandsText));
    return kDumpOk;
  }
  TToolkit toolkit(options, io);
  return toolkit.Run();
}
