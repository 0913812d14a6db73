/*
 * Finds a window from command-line arguments, walks its accessible tree into memory and prints
 * that tree as JSON or text with an exit code. RunDump parses the arguments, looks the window up
 * and hands it to DumpWindow, which starts the walk. During the walk the host and the tree sink
 * share one liveness check on the target, so a window that goes away stops the walk and marks the
 * nodes added afterwards. Formatting starts only when the walk is over, from whatever nodes were
 * kept, so a depth limit shortens the output and not the walk.
 */
#include "dump.h"
#include "handles.h"
#include "linetext.h"
#include "utf.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <new>
#include <utility>

const wchar_t kDumpUsageText[] =
    L"usage: accdump (--class NAME [--title TEXT] | --title TEXT | --hwnd HEX | --point X,Y)\n"
    L"               [--format text|json] [--depth N]\n"
    L"       accdump --help\n"
    L"Dumps the accessible objects of a window's client area, walked as accinspect walks them.\n"
    L"  --class NAME   the first window of that class, top-level ones first\n"
    L"                 (with --title: the first of that class and title)\n"
    L"  --title TEXT   the first window with that title, top-level ones first\n"
    L"  --hwnd HEX     that window; hexadecimal, 0x optional\n"
    L"  --point X,Y    the window under that point of the screen\n"
    L"  --format FMT   text (default): one node a line, indented; json: one object per node\n"
    L"  --depth N      print N levels of nodes (1: the top-level nodes); the walk reads all\n"
    L"exit codes: 0 done, 1 error, 2 no such window, 3 no accessible object,\n"
    L"            4 the target ended during the dump (what was read is printed), 64 bad arguments\n";

namespace {

// Shown twice in a run: as the reason inside the dump and again in the error text.
constexpr wchar_t kTargetEndedText[] =
    L"the target window ended during the dump; the nodes read before that are shown";

// ---- escapes ----

void AppendEscape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", unit & 0xFFFF);
  out += buf;
}

// C0, DEL and C1: what a terminal or a JSON reader may take for something else.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// ---- the target ----

HANDLE OpenOwner(HWND wnd) {
  // Stays 0 when the window is already gone, which the test below takes as no owner.
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  // A window of this very process gets no handle, as waiting on ourselves could tell nothing while
  // we run. Alive then goes by IsWindow alone, as it does when OpenProcess is refused.
  if (!pid || pid == GetCurrentProcessId()) return nullptr;
  // SYNCHRONIZE is the one right a wait needs; asking for more could be refused where this is
  // granted.
  return OpenProcess(SYNCHRONIZE, FALSE, pid);
}

// The window and the process that owns it. Asking costs two calls to the system, none to
// the target, so it can be asked at every node.
class TDumpTarget {
public:
  explicit TDumpTarget(HWND wnd) : wnd_(wnd), process_(OpenOwner(wnd)) {}
  // Both tests are needed. Windows may give a destroyed window's handle value to a new window, and
  // the process handle still tells that the old owner has ended. A zero wait returns at once:
  // WAIT_TIMEOUT means the process is still running.
  bool Alive() const {
    if (!IsWindow(wnd_)) return false;
    return !process_.Get() || WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
  }

private:
  HWND wnd_;
  KernelHandle process_;
};

// The desktop host's pump, which also stops the walk once the target is gone (every later
// call would only fail), and an error that is kept for the caller instead of shown.
class TDumpHost : public TDesktopWalkHost {
public:
  explicit TDumpHost(const TDumpTarget& target) : target_(target) {}
  // The base pump goes first, and its own refusal leaves ended_ false. That is how DumpWindow
  // tells a walk that was stopped from a target that ended, though the walk sees false in both
  // cases.
  bool PumpMessages() override {
    if (!TDesktopWalkHost::PumpMessages()) return false;
    if (target_.Alive()) return true;
    ended_ = true;
    return false;
  }
  void ReportError(const std::wstring& text) override { errors_.push_back(text); }
  const std::vector<std::wstring>& Errors() const { return errors_; }
  bool Ended() const { return ended_; }

private:
  // Held by reference, so the target must outlive the host; DumpWindow declares it first.
  const TDumpTarget& target_;
  std::vector<std::wstring> errors_;
  bool ended_ = false;
};

// ---- output ----

bool Shown(const TDumpTree& tree, std::size_t index) { return !tree.Info(index).AfterEnd; }

// Counts direct children only, leaving out those added after the end, so the "not shown" figures
// agree with what a deeper dump would print.
std::size_t ShownChildren(const TDumpTree& tree, std::size_t index) {
  std::size_t n = 0;
  for (std::size_t c = tree.Nodes()[index].FirstChild; c != TMemTree::npos; c = tree.Nodes()[c].Next)
    n += Shown(tree, c);
  return n;
}

std::size_t FirstTopIndex(const TDumpTree& tree) {
  // The cast is there because the formatters hold the tree as const. An empty tree gives npos, on
  // which the writers' loops end at once.
  TTreeNode top = const_cast<TDumpTree&>(tree).FirstTop();
  return top ? tree.Index(top) : TMemTree::npos;
}

// Pads to at least eight digits, so 0x1A2B prints as 0x00001A2B; a wider handle prints in full,
// and even 16 digits fit the buffer.
std::string HwndText(HWND wnd) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return buf;
}

// Nodes and Node call each other down the tree, appending to one string. Nodes expects its caller
// to have written the opening bracket and closes it itself; FormatDumpJson writes the header into
// the same string through Out().
class TJsonWriter {
public:
  TJsonWriter(const TDumpTree& tree, int maxDepth) : tree_(tree), maxDepth_(maxDepth) {}

  void Nodes(std::size_t first, int level, const std::string& indent) {
    // Set by nodes actually written, not by position, so a skipped node leaves no stray comma and
    // a list with nothing shown closes as [].
    bool any = false;
    for (std::size_t i = first; i != TMemTree::npos; i = tree_.Nodes()[i].Next) {
      if (!Shown(tree_, i)) continue;
      out_ += any ? ",\n" : "\n";
      any = true;
      Node(i, level, indent + "  ");
    }
    out_ += any ? "\n" + indent + "]" : "]";
  }

  std::string& Out() { return out_; }

private:
  // Writes null where the object gave no integer, so that a reader can tell it from a real 0. The
  // line ends in a comma, so another member must follow it.
  void Value(const char* key, const std::wstring& text, bool hasNumber, LONG number,
             const std::string& indent) {
    out_ += indent + "\"" + key + "\": {\"text\": " + JsonString(text) + ", \"number\": ";
    out_ += hasNumber ? std::to_string(number) : std::string("null");
    out_ += "},\n";
  }

  void Node(std::size_t i, int level, const std::string& indent) {
    const TMemTree::Node& node = tree_.Nodes()[i];
    const TDumpNodeInfo& info = tree_.Info(i);
    const TDumpReadout& r = info.Readout;
    const std::string in = indent + "  ";
    out_ += indent + "{\n";
    out_ += in + "\"name\": " + JsonString(node.Text) + ",\n";
    // A node that was not read out keeps the same three keys with null values, so scripts can look
    // them up on every node.
    if (r.Present) {
      Value("role", r.Role, r.HasRoleNumber, r.RoleNumber, in);
      Value("state", r.State, r.HasStateNumber, r.StateNumber, in);
      out_ += in + "\"default_action\": " + JsonString(r.DefAction) + ",\n";
    } else {
      out_ += in + "\"role\": null,\n" + in + "\"state\": null,\n" + in + "\"default_action\": null,\n";
    }
    out_ += in + "\"child_id\": " + std::to_string(info.ChildId) + ",\n";
    if (const TAccLocation* rect = node.Data) {
      out_ += in + "\"rect\": {\"left\": " + std::to_string(rect->Left) + ", \"top\": " +
              std::to_string(rect->Top) + ", \"width\": " + std::to_string(rect->Width) +
              ", \"height\": " + std::to_string(rect->Height) + "},\n";
    } else {
      out_ += in + "\"rect\": null,\n";
    }
    const std::size_t children = ShownChildren(tree_, i);
    // With a limit of 1, a top-level node with three children gets "children": null and
    // "children_not_shown": 3. A childless node at that level gets an empty array instead, as
    // nothing was cut from it.
    if (maxDepth_ != kDumpAllDepths && level >= maxDepth_ && children > 0) {
      out_ += in + "\"children\": null,\n";
      out_ += in + "\"children_not_shown\": " + std::to_string(children) + "\n";
    } else {
      out_ += in + "\"children\": [";
      Nodes(node.FirstChild, level + 1, in);
      out_ += "\n";
    }
    out_ += indent + "}";
  }

  const TDumpTree& tree_;
  int maxDepth_;
  std::string out_;
};

// The text counterpart of TJsonWriter, with the same recursion and the same depth rule. Each node
// is one line, its children following it two spaces deeper.
class TTextWriter {
public:
  TTextWriter(const TDumpTree& tree, int maxDepth) : tree_(tree), maxDepth_(maxDepth) {}

  void Nodes(std::size_t first, int level) {
    for (std::size_t i = first; i != TMemTree::npos; i = tree_.Nodes()[i].Next)
      if (Shown(tree_, i)) Node(i, level);
  }
  std::string& Out() { return out_; }

private:
  void Node(std::size_t i, int level) {
    const TMemTree::Node& node = tree_.Nodes()[i];
    const TDumpReadout& r = tree_.Info(i).Readout;
    // Levels start at 1, so level 3 is indented by four spaces. A level of 0 would wrap around to
    // a huge unsigned count.
    out_.append(static_cast<std::size_t>(level - 1) * 2, ' ');
    out_ += VisibleText(node.Text);
    // A dash marks a node that was not read out, as opposed to an empty role or state.
    out_ += " | " + (r.Present ? VisibleText(r.Role) : std::string("-"));
    out_ += " | " + (r.Present ? VisibleText(r.State) : std::string("-"));
    if (const TAccLocation* rect = node.Data)
      out_ += " | " + std::to_string(rect->Left) + "," + std::to_string(rect->Top) + " " +
              std::to_string(rect->Width) + "x" + std::to_string(rect->Height);
    else
      out_ += " | no rect";
    // Only an action there is: most objects answer none, and a column of failure texts
    // would bury the ones that have one.
    if (r.Present && !r.DefAction.empty() && r.DefAction != kReadoutErrorText)
      out_ += " | action: " + VisibleText(r.DefAction);
    const std::size_t children = ShownChildren(tree_, i);
    const bool cut = maxDepth_ != kDumpAllDepths && level >= maxDepth_ && children > 0;
    if (cut) out_ += " | +" + std::to_string(children) + " not shown";
    out_ += "\n";
    // Runs after the newline, so the parent's line is complete before its children append theirs.
    if (!cut) Nodes(node.FirstChild, level + 1);
  }

  const TDumpTree& tree_;
  int maxDepth_;
  std::string out_;
};

// ---- the command line ----

bool Fail(std::wstring& error, std::wstring text) {
  // Returns false so that a parser can set its message and leave in one statement.
  error = std::move(text);
  return false;
}

// Accepts a string only if all of it is a number: "12x" stops at the x and fails, as does a value
// too large for long. errno is cleared first because wcstol sets it on overflow but does not reset
// it on success. A sign and leading blanks are accepted, and out may be changed even on failure.
bool ParseInt(const std::wstring& s, long& out) {
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  out = std::wcstol(s.c_str(), &end, 10);
  return errno == 0 && *end == L'\0';
}

bool ParseHwnd(std::wstring s, HWND& out) {
  // A bare "0x" is too short to be stripped and fails on its x below.
  if (s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) s = s.substr(2);
  // Sixteen hexadecimal digits fill 64 bits, so the conversion below cannot overflow. The digit
  // check also turns away the signs and blanks that wcstoull would accept.
  if (s.empty() || s.size() > 16) return false;
  for (wchar_t c : s)
    if (!std::iswxdigit(c)) return false;
  const unsigned long long v = std::wcstoull(s.c_str(), nullptr, 16);
  // Zero would mean no window to the callers. The upper bound matters in a 32-bit build, where a
  // nine-digit value could otherwise be cut down to some other window's handle.
  if (v == 0 || v > static_cast<unsigned long long>(UINTPTR_MAX)) return false;
  out = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v));
  return true;
}

// Splits at the first comma: "10,-20" gives x 10 and y -20, while "1,2,3" fails because "2,3" is
// not a number. Negative values are valid, as monitors left of or above the primary one have them.
// out is set only on success.
bool ParsePoint(const std::wstring& s, POINT& out) {
  const std::size_t comma = s.find(L',');
  if (comma == std::wstring::npos) return false;
  long x = 0, y = 0;
  if (!ParseInt(s.substr(0, comma), x) || !ParseInt(s.substr(comma + 1), y)) return false;
  out = {x, y};
  return true;
}

// Travels through the enumeration callbacks as their LPARAM, so it must live until EnumWindows
// returns.
struct TSearch {
  const TDumpOptions& Options;
  HWND Child = nullptr;  // the first matching child window, for when no top-level one matches
};

bool Matches(HWND wnd, const TDumpOptions& o) {
  if (o.ByClass) {
    // Zeroed so that a failed call leaves an empty name, which no --class value can equal since
    // ParseDumpArgs refuses an empty one.
    wchar_t name[256] = {};
    GetClassNameW(wnd, name, 256);
    if (o.Class != name) return false;
  }
  if (o.ByTitle) {
    const int n = GetWindowTextLengthW(wnd);
    std::wstring title(static_cast<std::size_t>(n) + 1, L'\0');
    // Cut to the count really copied, since the title can change between the two calls and the
    // reported length may be more than the text has. Without the cut, the spare terminator alone
    // would make the comparison fail: "Demo" needs a buffer of 5 but must compare as 4.
    title.resize(static_cast<std::size_t>(GetWindowTextW(wnd, title.data(), n + 1)));
    if (o.Title != title) return false;
  }
  return true;
}

// Returning FALSE ends this enumeration, so the first match is the one kept.
BOOL CALLBACK FindChild(HWND wnd, LPARAM lp) {
  auto* search = reinterpret_cast<TSearch*>(lp);
  if (!Matches(wnd, search->Options)) return TRUE;
  search->Child = wnd;
  return FALSE;
}

BOOL CALLBACK FindTop(HWND wnd, LPARAM lp) {
  auto* search = reinterpret_cast<TSearch*>(lp);
  // EnumChildWindows also goes into the children's own children. Once a match is found the
  // remaining top-level windows are passed over, so a later one cannot replace it.
  if (!search->Child) EnumChildWindows(wnd, FindChild, lp);
  return TRUE;
}

// A top-level window first, as FindWindow gives it; else the first child window in the
// order of their top-level windows: DirectUI programs host their DirectUIHWND as a child
// of their frame.
HWND FindByClassAndTitle(const TDumpOptions& o) {
  // A null argument lets FindWindowW match any class or any title, so a criterion that was not
  // given does not narrow the search.
  if (HWND top = FindWindowW(o.ByClass ? o.Class.c_str() : nullptr, o.ByTitle ? o.Title.c_str() : nullptr))
    return top;
  TSearch search{o};
  EnumWindows(FindTop, reinterpret_cast<LPARAM>(&search));
  return search.Child;
}

}  // namespace

// ---- the tree sink ----

void TDumpTree::Clear() {
  // The nodes and their records must be emptied together, as Info finds a record by its node's
  // index. Resetting sawEnd_ lets a new walk ask about the target afresh.
  TMemTree::Clear();
  info_.clear();
  sawEnd_ = false;
}

// Reads the object out first and adds the node after, pushing exactly one record per node so that
// both keep the same index. The record is filled as a local and moved in at the end, as the
// callback writes into it by reference.
TTreeNode TDumpTree::AddChild(TTreeNode parent, std::wstring_view text,
                              const std::optional<TAccLocation>& data,
                              const TAccNodeSource& source) {
  TDumpNodeInfo info;
  info.ChildId = source.ChildId;
  // Once set, sawEnd_ stays set until Clear, and the target is not asked about again. A tree built
  // without an alive function takes the target as running throughout.
  if (!sawEnd_ && alive_ && !alive_()) sawEnd_ = true;
  info.AfterEnd = sawEnd_;
  if (source.Acc && !sawEnd_) {
    TDumpReadout& r = info.Readout;
    r.Present = true;
    // The name stays the walk's, under the walk's rules; the readout gives the rest.
    DescribeAccObject(source.Acc, Variant(source.ChildId).Get(), [&r](const TAccFieldText& f) {
      // Only a VT_I4 value counts as a number; for any other type the text stands alone and the
      // number prints as null in JSON.
      const bool number = f.Raw && f.Raw->vt == VT_I4;
      switch (f.Field) {
      case TAccField::Name: break;
      case TAccField::State:
        r.State = f.Text;
        r.HasStateNumber = number;
        if (number) r.StateNumber = f.Raw->lVal;
        break;
      case TAccField::Role:
        r.Role = f.Text;
        r.HasRoleNumber = number;
        if (number) r.RoleNumber = f.Raw->lVal;
        break;
      case TAccField::DefAction: r.DefAction = f.Text; break;
      }
    });
    // Ended in the middle of the readout: part of it is failure texts the target never
    // gave, so the node counts as read after the end.
    if (alive_ && !alive_()) info.AfterEnd = sawEnd_ = true;
  }
  // Room first, so that once the node exists its record cannot fail to follow.
  info_.reserve(info_.size() + 1);
  TTreeNode node = TMemTree::AddChild(parent, text, data, source);
  info_.push_back(std::move(info));
  return node;
}

// ---- output ----

std::string JsonString(std::wstring_view text) {
  std::string out = "\"";
  ForEachCodePoint(text, [&out](char32_t c, bool lone) {
    // A lone surrogate has no valid UTF-8 form, so it must be escaped before AppendUtf8 could see
    // it.
    if (lone) return AppendEscape(out, c);
    switch (c) {
    case U'"': out += "\\\""; return;
    case U'\\': out += "\\\\"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    default: break;
    }
    if (IsControl(c)) return AppendEscape(out, c);
    AppendUtf8(out, c);
  });
  out += '"';
  return out;
}

std::string VisibleText(std::wstring_view text) { return Utf8(OneLineText(text)); }

std::string FormatDumpJson(const TDumpTree& tree, const TDumpWindow& window,
                           const TDumpStatus& status, int maxDepth) {
  TJsonWriter w(tree, maxDepth);
  std::string& out = w.Out();
  out += "{\n";
  out += "  \"window\": {\"hwnd\": \"" + HwndText(window.Hwnd) + "\", \"class\": " +
         JsonString(window.Class) + ", \"title\": " + JsonString(window.Title) + "},\n";
  // Both keys come from the same string, so they cannot disagree: complete is true exactly when
  // incomplete is null.
  out += std::string("  \"complete\": ") + (status.Incomplete.empty() ? "true" : "false") + ",\n";
  out += "  \"incomplete\": " +
         (status.Incomplete.empty() ? std::string("null") : JsonString(status.Incomplete)) + ",\n";
  out += "  \"children\": [";
  // Depth 0 must be handled here, since the writer prints a node before it looks at the limit for
  // that node's children. The result is the header with an empty array.
  if (maxDepth == 0) {
    out += "]";
  } else {
    w.Nodes(FirstTopIndex(tree), 1, "  ");
  }
  out += "\n}\n";
  // out refers to a member of w, so a plain return would copy the whole dump. Nothing may use w
  // after this.
  return std::move(out);
}

std::string FormatDumpText(const TDumpTree& tree, const TDumpWindow& window,
                           const TDumpStatus& status, int maxDepth) {
  TTextWriter w(tree, maxDepth);
  std::string& out = w.Out();
  out += "window: class \"" + VisibleText(window.Class) + "\", title \"" +
         VisibleText(window.Title) + "\"\n";
  if (maxDepth != 0) w.Nodes(FirstTopIndex(tree), 1);
  if (!status.Incomplete.empty()) out += "!! incomplete: " + Utf8(status.Incomplete) + "\n";
  return std::move(out);
}

// ---- the command line ----

bool ParseDumpArgs(const std::vector<std::wstring>& args, TDumpOptions& o, std::wstring& error) {
  // Starts from the defaults, so nothing is left over from an earlier use of the caller's object.
  // When an option is repeated, the last value wins.
  o = TDumpOptions();
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::wstring arg = args[i];
    std::wstring value;
    bool hasValue = false;
    // --name=value as well as --name value.
    const std::size_t eq = arg.find(L'=');
    // Splits at the first equals sign, so --title=a=b looks for the title "a=b".
    if (arg.rfind(L"--", 0) == 0 && eq != std::wstring::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
      o.Help = true;
      // Goes on reading, so a bad argument after --help is still an error.
      continue;
    }
    const bool takesValue = arg == L"--class" || arg == L"--title" || arg == L"--hwnd" ||
                            arg == L"--point" || arg == L"--format" || arg == L"--depth";
    if (!takesValue) {
      error = L"unknown argument \"" + args[i] + L"\"";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        error = arg + L" needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--title --depth" looks for a window
      // titled "--depth".
      value = args[++i];
    }
    if (arg == L"--class") {
      if (value.empty()) return Fail(error, L"--class needs a class name");
      o.ByClass = true;
      o.Class = value;
    } else if (arg == L"--title") {
      o.ByTitle = true;
      o.Title = value;
    } else if (arg == L"--hwnd") {
      if (!ParseHwnd(value, o.Hwnd))
        return Fail(error, L"--hwnd takes a window handle in hexadecimal, not \"" + value + L"\"");
      o.ByHwnd = true;
    } else if (arg == L"--point") {
      if (!ParsePoint(value, o.Point))
        return Fail(error, L"--point takes X,Y in screen pixels, not \"" + value + L"\"");
      o.ByPoint = true;
    } else if (arg == L"--format") {
      if (value == L"json")
        o.Json = true;
      else if (value == L"text")
        o.Json = false;
      else
        return Fail(error, L"--format is text or json, not \"" + value + L"\"");
    } else {  // --depth
      long n = 0;
      // The upper bound keeps the value well inside an int. Refusing negatives also means
      // kDumpAllDepths comes only from leaving the option out.
      if (!ParseInt(value, n) || n < 0 || n > 1000000)
        return Fail(error, L"--depth takes a number of levels (0 or more), not \"" + value + L"\"");
      o.Depth = static_cast<int>(n);
    }
  }
  // Help needs no window, so it returns before the ways of naming one are counted.
  if (o.Help) return true;
  // Class and title count as one way because they narrow the same search: --class A --title B
  // gives 1, while --class A --hwnd 1F gives 2 and is refused.
  const int ways = (o.ByClass || o.ByTitle) + o.ByHwnd + o.ByPoint;
  if (ways == 0) return Fail(error, L"no window named: give --class, --title, --hwnd or --point");
  if (ways > 1)
    return Fail(error, L"name the window one way: --class and/or --title, --hwnd, or --point");
  return true;
}

HWND FindDumpTarget(const TDumpOptions& o, std::wstring& error) {
  HWND wnd = nullptr;
  if (o.ByHwnd) {
    // A dead handle falls through with wnd still null, which with the message tells the caller
    // that nothing was found.
    if (IsWindow(o.Hwnd)) return o.Hwnd;
    error = L"no window " + Utf16(HwndText(o.Hwnd));
  } else if (o.ByPoint) {
    wnd = WindowFromPoint(o.Point);
    if (!wnd)
      error = L"no window at " + std::to_wstring(o.Point.x) + L"," + std::to_wstring(o.Point.y);
  } else {
    wnd = FindByClassAndTitle(o);
    if (!wnd) {
      error = L"no window";
      if (o.ByClass) error += L" of class \"" + o.Class + L"\"";
      if (o.ByClass && o.ByTitle) error += L" and";
      if (o.ByTitle) error += L" titled \"" + o.Title + L"\"";
    }
  }
  return wnd;
}

TDumpRun DumpWindow(HWND wnd, const TDumpOptions& options) {
  TDumpRun run;
  TDumpWindow window;
  window.Hwnd = wnd;
  wchar_t text[512] = {};
  GetClassNameW(wnd, text, 512);
  window.Class = text;
  // Cleared so that a failed title read shows an empty title and not the class name still in the
  // buffer. A title longer than 511 characters is cut in the header.
  text[0] = L'\0';
  GetWindowTextW(wnd, text, 512);
  window.Title = text;

  // The order matters: the host and the tree both refer to target, and locals are destroyed in
  // reverse.
  TDumpTarget target(wnd);
  TDumpHost host(target);
  TDumpTree tree([&target] { return target.Alive(); });
  TDumpStatus status;
  try {
    switch (BuildAccTree(wnd, &tree, host)) {
    case TAccWalkResult::NoClientObject:
      // Only a target that is still there can be said to have no accessible object. The errors the
      // host kept become the message, and no dump is printed.
      if (target.Alive()) {
        run.Code = kDumpNoClientObject;
        for (const std::wstring& e : host.Errors()) run.Err += e + L"\n";
        return run;
      }
      break;  // gone before it could answer: an ended target, with nothing read
    case TAccWalkResult::Stopped:
      // A stop caused by the target's end is left to the check after the walk, which gives it its
      // own code and reason.
      if (!host.Ended()) {
        run.Code = kDumpFailed;
        status.Incomplete = L"the walk was stopped";
      }
      break;
    case TAccWalkResult::Completed: break;
    }
  } catch (const std::bad_alloc&) {
    run.Code = kDumpFailed;
    status.Incomplete = L"the walk was abandoned: out of memory";
  } catch (const std::exception& e) {
    // The tree outlives the try block, so the nodes added before the exception are still printed.
    run.Code = kDumpFailed;
    status.Incomplete = L"the walk was abandoned: " + ExceptionMessage(e.what());
  }
  // Asked after the walk too: a target that ends on the walk's last calls leaves failure
  // texts in place of answers, and no later pump or node would have noticed.
  if (host.Ended() || tree.SawEnd() || !target.Alive()) {
    run.Code = kDumpTargetEnded;
    status.Incomplete = kTargetEndedText;
  }
  run.Out = options.Json ? FormatDumpJson(tree, window, status, options.Depth)
                         : FormatDumpText(tree, window, status, options.Depth);
  // Repeats the reason as error text, so it is seen even when the dump itself goes to a file.
  if (!status.Incomplete.empty()) run.Err = L"accdump: " + status.Incomplete + L"\n";
  return run;
}

TDumpRun RunDump(const std::vector<std::wstring>& args) {
  TDumpRun run;
  TDumpOptions options;
  std::wstring error;
  if (!ParseDumpArgs(args, options, error)) {
    run.Code = kDumpUsage;
    // The specific complaint comes first, then the full usage, all as error text so that no dump
    // output appears.
    run.Err = L"accdump: " + error + L"\n" + kDumpUsageText;
    return run;
  }
  if (options.Help) {
    // Usage that was asked for is normal output, and the code stays kDumpOk.
    run.Out = Utf8(kDumpUsageText);
    return run;
  }
  HWND wnd = FindDumpTarget(options, error);
  if (!wnd) {
    run.Code = kDumpNoWindow;
    run.Err = L"accdump: " + error + L"\n";
    return run;
  }
  return DumpWindow(wnd, options);
}
