#include "options.h"

#include "accnames.h"
#include "utf.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>

namespace {

// The state of one reading of the arguments.
struct TParse {
  TPlan& Plan;
  std::wstring& Error;
  std::vector<std::wstring> Given;  // the options met so far, each may come once
  bool Do = false, Select = false, Watch = false, Compare = false, SetValue = false, Get = false;
  bool Check = false, Rules = false, CheckOnly = false;  // CheckOnly: --ignore or --fail-on
  bool Paths = false;
  bool WatchOnly = false;  // an option of --watch was given
  bool ByClass = false, ByTitle = false, ByHwnd = false, ByPoint = false;
};

bool Fail(TParse& p, std::wstring text) {
  p.Error = std::move(text);
  return false;
}

bool ParseInt(const std::wstring& s, long& out) {
  if (s.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  out = std::wcstol(s.c_str(), &end, 10);
  return errno == 0 && *end == L'\0';
}

bool ParseHwnd(std::wstring s, HWND& out) {
  if (s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) s = s.substr(2);
  if (s.empty() || s.size() > 16) return false;
  for (wchar_t c : s)
    if (!std::iswxdigit(c)) return false;
  const unsigned long long v = std::wcstoull(s.c_str(), nullptr, 16);
  if (v == 0 || v > static_cast<unsigned long long>(UINTPTR_MAX)) return false;
  out = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v));
  return true;
}

bool ParsePoint(const std::wstring& s, POINT& out) {
  const std::size_t comma = s.find(L',');
  if (comma == std::wstring::npos) return false;
  long x = 0, y = 0;
  if (!ParseInt(s.substr(0, comma), x) || !ParseInt(s.substr(comma + 1), y)) return false;
  out = {x, y};
  return true;
}

// ---- the options, each with what it sets ----

using TSet = bool (*)(TParse& p, const std::wstring& value);

struct TOption {
  const wchar_t* Name;
  bool Value;
  // The help "--name --help" asks for; null for the options that name the window and
  // shape the output, which every command shares.
  const wchar_t* Topic;
  TSet Set;
};

const TOption kOptions[] = {
    {L"--class", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       if (v.empty()) return Fail(p, L"--class needs a class name");
       p.ByClass = true;
       p.Plan.Dump.ByClass = true;
       p.Plan.Dump.Class = v;
       return true;
     }},
    {L"--title", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       p.ByTitle = true;
       p.Plan.Dump.ByTitle = true;
       p.Plan.Dump.Title = v;
       return true;
     }},
    {L"--hwnd", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       if (!ParseHwnd(v, p.Plan.Dump.Hwnd))
         return Fail(p, L"--hwnd takes a window handle in hexadecimal, not \"" + v + L"\"");
       p.ByHwnd = p.Plan.Dump.ByHwnd = true;
       return true;
     }},
    {L"--point", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       if (!ParsePoint(v, p.Plan.Dump.Point))
         return Fail(p, L"--point takes X,Y in screen pixels, not \"" + v + L"\"");
       p.ByPoint = p.Plan.Dump.ByPoint = true;
       return true;
     }},
    {L"--format", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       // sarif is --check's alone, and said so where it is given without it.
       if (v != L"json" && v != L"text" && v != L"sarif")
         return Fail(p, L"--format is text or json, not \"" + v + L"\"");
       p.Plan.Dump.Json = v == L"json";
       p.Plan.Check.Sarif = v == L"sarif";
       return true;
     }},
    {L"--depth", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       long n = 0;
       if (!ParseInt(v, n) || n < 0 || n > 1000000)
         return Fail(p, L"--depth takes a number of levels (0 or more), not \"" + v + L"\"");
       p.Plan.Dump.Depth = static_cast<int>(n);
       return true;
     }},
    {L"--wait", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       if (!ParseSeconds(v, p.Plan.WaitSeconds))
         return Fail(p, L"--wait takes seconds to wait for the window, not \"" + v + L"\"");
       return true;
     }},
    {L"--timeout", true, nullptr,
     [](TParse& p, const std::wstring& v) {
       if (!ParseSeconds(v, p.Plan.Dump.Timeout))
         return Fail(p, L"--timeout takes seconds (0 for no limit), not \"" + v + L"\"");
       return true;
     }},
    {L"--in-process", false, nullptr,
     [](TParse& p, const std::wstring&) {
       p.Plan.Dump.InProcess = true;
       return true;
     }},
    {L"--paths", false, L"path",
     [](TParse& p, const std::wstring&) {
       p.Paths = p.Plan.Dump.Paths = true;
       return true;
     }},
    {L"--path", true, L"path",
     [](TParse& p, const std::wstring& v) {
       if (!ParseAccPath(v, p.Plan.Path))
         return Fail(p, L"--path takes indices joined by /, as 2/0/5, not \"" + v + L"\"");
       p.Plan.HasPath = true;
       return true;
     }},
    {L"--find", true, L"find",
     [](TParse& p, const std::wstring& v) {
       p.Plan.Find.ByName = true;
       p.Plan.Find.Name = v;
       return true;
     }},
    {L"--find-role", true, L"find",
     [](TParse& p, const std::wstring& v) {
       if (v.empty()) return Fail(p, L"--find-role needs a role's text or number");
       p.Plan.Find.ByRole = true;
       p.Plan.Find.Role = v;
       return true;
     }},
    {L"--find-contains", true, L"find",
     [](TParse& p, const std::wstring& v) {
       p.Plan.Find.ByContains = true;
       p.Plan.Find.Contains = v;
       return true;
     }},
    {L"--find-value", true, L"find",
     [](TParse& p, const std::wstring& v) {
       p.Plan.Find.ByValue = true;
       p.Plan.Find.Value = v;
       return true;
     }},
    {L"--find-state", true, L"find",
     [](TParse& p, const std::wstring& v) {
       // Names joined by commas, every one of them set: "focusable,default".
       LONG bits = 0;
       std::size_t from = 0;
       for (;;) {
         const std::size_t comma = v.find(L',', from);
         const std::wstring name = v.substr(from, comma - from);
         LONG bit = 0;
         if (!StateFlagFromName(name, bit))
           return Fail(p,
                       L"--find-state takes state names joined by commas (focusable,default; "
                       L"see --help find), not \"" +
                           name + L"\"");
         bits |= bit;
         if (comma == std::wstring::npos) break;
         from = comma + 1;
       }
       p.Plan.Find.ByState = true;
       p.Plan.Find.State = v;
       p.Plan.Find.StateBits = bits;
       return true;
     }},
    {L"--set-value", true, L"do",
     [](TParse& p, const std::wstring& v) {
       p.SetValue = true;
       p.Plan.SetValue = v;
       return true;
     }},
    {L"--get", true, L"find",
     [](TParse& p, const std::wstring& v) {
       if (v != Utf16(kPathKey) && !DumpRow(Utf8(v)))
         return Fail(p, L"--get takes one of " + NodePropertyKeys() + L", not \"" + v + L"\"");
       p.Get = true;
       p.Plan.GetKey = Utf8(v);
       return true;
     }},
    {L"--do", false, L"do",
     [](TParse& p, const std::wstring&) {
       p.Do = true;
       return true;
     }},
    {L"--select", false, L"do",
     [](TParse& p, const std::wstring&) {
       p.Select = true;
       return true;
     }},
    {L"--watch", false, L"watch",
     [](TParse& p, const std::wstring&) {
       p.Watch = true;
       return true;
     }},
    {L"--events", true, L"watch",
     [](TParse& p, const std::wstring& v) {
       if (!ParseWatchEvents(v, p.Plan.Watch.Events, p.Error)) {
         for (wchar_t& c : p.Error)
           if (c == L'\n') c = L' ';  // the list of names, on the one line of the error
         return false;
       }
       p.Plan.Watch.EventsText = v;
       p.WatchOnly = true;
       return true;
     }},
    {L"--for", true, L"watch",
     [](TParse& p, const std::wstring& v) {
       double seconds = 0;
       if (!ParseSeconds(v, seconds) || !(seconds > 0))
         return Fail(p, L"--for takes a number of seconds above 0, not \"" + v + L"\"");
       p.Plan.Watch.ForMs = std::max<DWORD>(static_cast<DWORD>(seconds * 1000.0 + 0.5), 1);
       p.WatchOnly = true;
       return true;
     }},
    {L"--no-readout", false, L"watch",
     [](TParse& p, const std::wstring&) {
       p.Plan.Watch.Readout = false;
       p.WatchOnly = true;
       return true;
     }},
    {L"--compare", true, L"compare",
     [](TParse& p, const std::wstring& v) {
       if (v.empty()) return Fail(p, L"--compare needs the file of an earlier JSON dump");
       p.Compare = true;
       p.Plan.CompareFile = v;
       return true;
     }},
    {L"--compare-location", false, L"compare",
     [](TParse& p, const std::wstring&) {
       p.Plan.CompareLocation = true;
       return true;
     }},
    {L"--check", false, L"check",
     [](TParse& p, const std::wstring&) {
       p.Check = true;
       return true;
     }},
    {L"--rules", false, L"check",
     [](TParse& p, const std::wstring&) {
       p.Rules = true;
       return true;
     }},
    {L"--ignore", true, L"check",
     [](TParse& p, const std::wstring& v) {
       p.CheckOnly = true;
       return ParseCheckIgnore(v, p.Plan.Check, p.Error);
     }},
    {L"--fail-on", true, L"check",
     [](TParse& p, const std::wstring& v) {
       p.CheckOnly = true;
       return ParseCheckFailOn(v, p.Plan.Check, p.Error);
     }},
};

const TOption* FindOption(const std::wstring& name) {
  for (const TOption& o : kOptions)
    if (name == o.Name) return &o;
  return nullptr;
}

bool IsHelp(const std::wstring& name) {
  return name == L"--help" || name == L"-h" || name == L"/?";
}

// The topic a word after --help names, or null.
const wchar_t* HelpTopic(const std::wstring& word) {
  if (word == L"path" || word == L"paths") return L"path";
  if (word == L"find") return L"find";
  if (word == L"do" || word == L"select") return L"do";
  if (word == L"watch") return L"watch";
  if (word == L"compare") return L"compare";
  if (word == L"check" || word == L"rules") return L"check";
  return nullptr;
}

// "--name=value" as well as "--name value".
std::wstring NameOf(const std::wstring& arg) {
  const std::size_t eq = arg.find(L'=');
  return arg.rfind(L"--", 0) == 0 && eq != std::wstring::npos ? arg.substr(0, eq) : arg;
}

// "accdump --watch --help": the help of the command the other options give.
std::wstring TopicOfCommand(const TParse& p) {
  if (p.Watch) return L"watch";
  if (p.Compare) return L"compare";
  if (p.Check || p.Rules) return L"check";
  if (p.Do || p.Select || p.SetValue) return L"do";
  if (p.Plan.Find.Any()) return L"find";
  if (p.Plan.HasPath || p.Paths) return L"path";
  return L"";
}

// Which command the options make, and whether they fit it.
bool Settle(TParse& p) {
  TPlan& plan = p.Plan;
  const bool finds = plan.Find.Any();
  if (p.Do + p.Select + p.SetValue + p.Get + p.Watch + p.Compare > 1)
    return Fail(p, L"give one of --do, --select, --set-value, --get, --watch and --compare");
  if (p.Check && p.Do + p.Select + p.SetValue + p.Get + p.Watch + p.Compare > 0)
    return Fail(
        p,
        L"--check runs alone: no --do, --select, --set-value, --get, --watch or --compare with it");
  if (p.Do || p.Select || p.SetValue || p.Get) {
    const std::wstring what = p.Do       ? L"--do"
                              : p.Select ? L"--select"
                              : p.Get    ? L"--get"
                                         : L"--set-value";
    if (!plan.HasPath && !finds)
      return Fail(p, what + L" needs the element: --path P or --find TEXT");
    if (plan.HasPath && finds) return Fail(p, L"name the element one way: --path or --find");
    plan.Command = p.Do         ? TCommand::Do
                   : p.Select   ? TCommand::Select
                   : p.SetValue ? TCommand::SetValue
                                : TCommand::Get;
  } else if (p.Watch) {
    if (plan.HasPath || finds)
      return Fail(p, L"--watch watches the whole window: no --path or --find");
    plan.Command = TCommand::Watch;
  } else if (p.Compare) {
    if (plan.HasPath || finds)
      return Fail(p, L"--compare compares the whole window: no --path or --find");
    plan.Command = TCommand::Compare;
  } else if (p.Check) {
    if (plan.HasPath || finds)
      return Fail(p, L"--check checks the whole window: no --path or --find");
    plan.Command = TCommand::Check;
  } else if (finds) {
    if (plan.HasPath) return Fail(p, L"--find searches the whole window: no --path with it");
    plan.Command = TCommand::Find;
  }
  if (p.WatchOnly && plan.Command != TCommand::Watch)
    return Fail(p, L"--events, --for and --no-readout go with --watch");
  if (p.CheckOnly && plan.Command != TCommand::Check)
    return Fail(p, L"--ignore and --fail-on go with --check or --rules");
  if (plan.Check.Sarif && plan.Command != TCommand::Check)
    return Fail(p, L"--format sarif goes with --check");
  if (plan.CompareLocation && plan.Command != TCommand::Compare)
    return Fail(p, L"--compare-location goes with --compare");
  if (p.Paths && plan.Command != TCommand::Dump)
    return Fail(p, L"--paths goes with a dump (the other commands always print paths)");
  return true;
}

bool SettleWindow(TParse& p) {
  const int ways = (p.ByClass || p.ByTitle) + p.ByHwnd + p.ByPoint;
  if (ways == 0) return Fail(p, L"no window named: give --class, --title, --hwnd or --point");
  if (ways > 1)
    return Fail(p, L"name the window one way: --class and/or --title, --hwnd, or --point");
  if (p.Plan.Dump.Depth != kDumpAllDepths && p.Plan.Command != TCommand::Dump)
    return Fail(p, L"--depth goes with a dump");
  return true;
}

}  // namespace

bool ParseSeconds(const std::wstring& s, double& out) {
  if (s.empty() || !((s[0] >= L'0' && s[0] <= L'9') || s[0] == L'.')) return false;
  wchar_t* end = nullptr;
  errno = 0;
  const double v = std::wcstod(s.c_str(), &end);
  if (errno != 0 || *end != L'\0' || !std::isfinite(v) || v < 0 || v > 1e6) return false;
  out = v;
  return true;
}

std::wstring UsageErrorText(const std::wstring& error) {
  return L"accdump: " + error + L"\ntry accdump --help\n";
}

bool ParsePlan(const std::vector<std::wstring>& args, TPlan& plan, std::wstring& error) {
  plan = TPlan();
  error.clear();
  TParse p{plan, error, {}};
  bool help = false;
  // A wrong window option is told after the commands' own mistakes, which say more.
  std::wstring windowError;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const std::wstring name = NameOf(arg);
    if (IsHelp(name)) {
      help = true;
      if (i + 1 < args.size() && args[i + 1].rfind(L"-", 0) != 0 && args[i + 1] != L"/?") {
        const wchar_t* topic = HelpTopic(args[i + 1]);
        if (!topic)
          return Fail(p, L"--help takes path, find, do, select, watch or compare, not \"" +
                             args[i + 1] + L"\"");
        plan.HelpTopic = topic;
        ++i;
      }
      continue;
    }
    const TOption* option = FindOption(name);
    if (!option) {
      if (windowError.empty()) windowError = L"unknown argument \"" + arg + L"\"";
      continue;
    }
    if (std::find(p.Given.begin(), p.Given.end(), name) != p.Given.end())
      return Fail(p, name + L" is given twice; each option comes once");
    p.Given.push_back(name);
    std::wstring value;
    if (name.size() < arg.size()) {
      if (!option->Value) return Fail(p, name + L" takes no value");
      value = arg.substr(name.size() + 1);
    } else if (option->Value) {
      // "--compare --help" asks for the command's help, not to read a file named --help.
      if (option->Topic && i + 1 < args.size() && NameOf(args[i + 1]) == L"--help") {
        help = true;
        plan.HelpTopic = option->Topic;
        ++i;
        continue;
      }
      if (i + 1 >= args.size()) {
        if (!option->Topic) {
          if (windowError.empty()) windowError = name + L" needs a value";
          continue;
        }
        return Fail(p, name + L" needs a value");
      }
      value = args[++i];
    }
    if (option->Topic) {
      if (!option->Set(p, value)) return false;
    } else if (windowError.empty() && !option->Set(p, value)) {
      windowError = std::move(error);
    }
  }
  if (help) {
    if (plan.HelpTopic.empty()) plan.HelpTopic = TopicOfCommand(p);
    plan.Command = TCommand::Help;
    return true;
  }
  // The rules need no window.
  if (p.Rules) {
    if (p.Do || p.Select || p.Watch || p.Compare || p.Check || plan.HasPath || plan.Find.Any())
      return Fail(p, L"--rules lists the rules and takes no command (only --ignore)");
    plan.Command = TCommand::Rules;
    return true;
  }
  if (!Settle(p)) return false;
  if (!windowError.empty()) return Fail(p, windowError);
  if (!SettleWindow(p)) return false;
  plan.Watch.Json = plan.Dump.Json;
  // The dump's --timeout: for the watch, how long one call of a readout may take.
  plan.Watch.ReadoutTimeoutMs =
      plan.Dump.Timeout > 0 ? static_cast<DWORD>(plan.Dump.Timeout * 1000.0 + 0.5) : INFINITE;
  return true;
}
