#include "options.h"

#include "accnames.h"
#include "agentinject.h"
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
  unsigned Format = 0;              // the TFormat --format named, or 0
  bool ByClass = false, ByTitle = false, ByHwnd = false, ByPoint = false;
  bool Has(const wchar_t* name) const {
    return std::find(Given.begin(), Given.end(), name) != Given.end();
  }
};

// Returns false every time, so a setter can store its message and fail in one return statement.
bool Fail(TParse& p, std::wstring text) {
  p.Error = std::move(text);
  return false;
}

// A plain decimal number: digits only, "-" before them where negative is true; no sign
// otherwise, no spaces, exponent or base.
bool ParseInt(const std::wstring& s, long& out, bool negative = false) {
  const std::size_t from = negative && !s.empty() && s[0] == L'-' ? 1 : 0;
  if (s.size() == from || s.size() - from > 10) return false;
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] < L'0' || s[i] > L'9') return false;
  errno = 0;
  out = std::wcstol(s.c_str(), nullptr, 10);
  return errno == 0;
}

// Takes hexadecimal with or without 0x. Sixteen digits are 64 bits, so wcstoull cannot overflow,
// and the check of each character keeps out the spaces and signs that wcstoull would accept.
bool ParseHwnd(std::wstring s, HWND& out) {
  if (s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) s = s.substr(2);
  if (s.empty() || s.size() > 16) return false;
  for (wchar_t c : s)
    if (!std::iswxdigit(c)) return false;
  const unsigned long long v = std::wcstoull(s.c_str(), nullptr, 16);
  // Zero is the null handle. The upper bound matters in a 32-bit build, where the cast to
  // uintptr_t would cut a longer value down to some other handle.
  if (v == 0 || v > static_cast<unsigned long long>(UINTPTR_MAX)) return false;
  out = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v));
  return true;
}

bool ParsePoint(const std::wstring& s, POINT& out) {
  const std::size_t comma = s.find(L',');
  if (comma == std::wstring::npos) return false;
  long x = 0, y = 0;
  if (!ParseInt(s.substr(0, comma), x, true) || !ParseInt(s.substr(comma + 1), y, true))
    return false;
  out = {x, y};
  return true;
}

// ---- the options, each with what it sets ----

using TSet = bool (*)(TParse& p, const std::wstring& value);

struct TOption {
  const wchar_t* Name;
  // Whether the option takes a value; if so and there is no "=", ParsePlan uses up the next
  // argument as well.
  bool Value;
  // The help "--name --help" asks for; null for the options that name the window and
  // shape the output, which every command shares.
  const wchar_t* Topic;
  // Gets an empty string when Value is false. Runs at most once per option, as ParsePlan refuses
  // repeats.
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
       // Unlike a class, a title may be empty, so the flag and not the text tells that the option
       // was given.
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
       // Which command writes which is the command table's to say.
       if (v != L"json" && v != L"text" && v != L"sarif")
         return Fail(p, L"--format is text, json or sarif, not \"" + v + L"\"");
       p.Format = v == L"json" ? kFormatJson : v == L"sarif" ? kFormatSarif : kFormatText;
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
       p.Plan.Dump.WalkInside = WalkInProcess;
       return true;
     }},
    {L"--paths", false, L"path",
     [](TParse& p, const std::wstring&) {
       p.Plan.Dump.Paths = true;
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
       p.Plan.SetValue = v;
       return true;
     }},
    {L"--get", true, L"find",
     [](TParse& p, const std::wstring& v) {
       if (v != Utf16(kPathKey) && !DumpRow(Utf8(v)))
         return Fail(p, L"--get takes one of " + NodePropertyKeys() + L", not \"" + v + L"\"");
       p.Plan.GetKey = Utf8(v);
       return true;
     }},
    {L"--do", false, L"do", [](TParse&, const std::wstring&) { return true; }},
    {L"--select", false, L"do", [](TParse&, const std::wstring&) { return true; }},
    {L"--watch", false, L"watch", [](TParse&, const std::wstring&) { return true; }},
    {L"--events", true, L"watch",
     [](TParse& p, const std::wstring& v) {
       if (!ParseWatchEvents(v, p.Plan.Watch.Events, p.Error)) {
         for (wchar_t& c : p.Error)
           if (c == L'\n') c = L' ';  // the list of names, on the one line of the error
         return false;
       }
       p.Plan.Watch.EventsText = v;
       return true;
     }},
    {L"--for", true, L"watch",
     [](TParse& p, const std::wstring& v) {
       double seconds = 0;
       if (!ParseSeconds(v, seconds) || !(seconds > 0))
         return Fail(p, L"--for takes a number of seconds above 0, not \"" + v + L"\"");
       p.Plan.Watch.ForMs = std::max<DWORD>(static_cast<DWORD>(seconds * 1000.0 + 0.5), 1);
       return true;
     }},
    {L"--no-readout", false, L"watch",
     [](TParse& p, const std::wstring&) {
       p.Plan.Watch.Readout = false;
       return true;
     }},
    {L"--compare", true, L"compare",
     [](TParse& p, const std::wstring& v) {
       if (v.empty()) return Fail(p, L"--compare needs the file of an earlier JSON dump");
       p.Plan.CompareFile = v;
       return true;
     }},
    {L"--compare-location", false, L"compare",
     [](TParse& p, const std::wstring&) {
       p.Plan.CompareLocation = true;
       return true;
     }},
    {L"--check", false, L"check", [](TParse&, const std::wstring&) { return true; }},
    {L"--rules", false, L"check", [](TParse&, const std::wstring&) { return true; }},
    {L"--ignore", true, L"check",
     [](TParse& p, const std::wstring& v) { return ParseCheckIgnore(v, p.Plan.Check, p.Error); }},
    {L"--fail-on", true, L"check",
     [](TParse& p, const std::wstring& v) { return ParseCheckFailOn(v, p.Plan.Check, p.Error); }},
};

// ---- the commands, each with the options it takes and what runs it ----

const wchar_t* const kWindowOptions[] = {L"--class", L"--title",   L"--hwnd",
                                         L"--point", L"--timeout", L"--wait"};
// The element's, for the commands that act on one.
const wchar_t* const kFindOptions[] = {L"--find",       L"--find-role",  L"--find-contains",
                                       L"--find-value", L"--find-state", nullptr};
const wchar_t* const kFindCommandOptions[] = {L"--find",       L"--find-role",  L"--find-contains",
                                              L"--find-value", L"--find-state", L"--in-process",
                                              nullptr};
const wchar_t* const kDumpOptions[] = {L"--depth", L"--paths", L"--in-process", nullptr};
const wchar_t* const kDoOptions[] = {L"--do", L"--in-process", nullptr};
const wchar_t* const kSelectOptions[] = {L"--select", L"--in-process", nullptr};
const wchar_t* const kSetValueOptions[] = {L"--set-value", L"--in-process", nullptr};
const wchar_t* const kGetOptions[] = {L"--get", L"--in-process", nullptr};
const wchar_t* const kWatchOptions[] = {L"--watch", L"--events", L"--for", L"--no-readout",
                                        nullptr};
const wchar_t* const kCompareOptions[] = {L"--compare", L"--compare-location", L"--in-process",
                                          nullptr};
const wchar_t* const kCheckOptions[] = {L"--check", L"--ignore", L"--fail-on", L"--in-process",
                                        nullptr};
const wchar_t* const kRulesOptions[] = {L"--rules", L"--ignore", nullptr};
const wchar_t* const kNoOptions[] = {nullptr};

constexpr unsigned kTextJson = kFormatText | kFormatJson;

int RunHelpCommand(const TPlan& plan, HWND, TDumpSession&, const TCommandIo& io) {
  return io.Out(HelpText(plan.HelpTopic, CommandNames())) ? kDumpOk : kDumpFailed;
}

}  // namespace

// clang-format off
const TCommandDef kCommands[11] = {
  // command            name         flag            topic       options            formats                       window element
  {TCommand::Help,     L"help",      L"--help",      L"",        kNoOptions,        kFormatText,                  false, TElement::None,     RunHelpCommand},
  {TCommand::Dump,     L"dump",      nullptr,        L"",        kDumpOptions,      kTextJson,                    true,  TElement::Optional,
   [](const TPlan& p, HWND w, TDumpSession& s, const TCommandIo& io) { return RunDumpCommand(p, w, s, io); }},
  {TCommand::Find,     L"find",      L"--find",      L"find",    kFindCommandOptions, kTextJson,                    true,  TElement::None,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunFind(p, w, io); }},
  {TCommand::Do,       L"do",        L"--do",        L"do",      kDoOptions,        kTextJson,                    true,  TElement::Required,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunAct(p, w, io); }},
  {TCommand::Select,   L"select",    L"--select",    L"do",      kSelectOptions,    kTextJson,                    true,  TElement::Required,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunAct(p, w, io); }},
  {TCommand::SetValue, L"set-value", L"--set-value", L"do",      kSetValueOptions,  kTextJson,                    true,  TElement::Required,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunAct(p, w, io); }},
  {TCommand::Get,      L"get",       L"--get",       L"find",    kGetOptions,       kTextJson,                    true,  TElement::Required,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunGet(p, w, io); }},
  {TCommand::Watch,    L"watch",     L"--watch",     L"watch",   kWatchOptions,     kTextJson,                    true,  TElement::None,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunWatchCommand(p, w, io); }},
  {TCommand::Compare,  L"compare",   L"--compare",   L"compare", kCompareOptions,   kTextJson,                    true,  TElement::None,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunCompare(p, w, io); }},
  {TCommand::Check,    L"check",     L"--check",     L"check",   kCheckOptions,     kFormatText | kFormatSarif,   true,  TElement::None,
   [](const TPlan& p, HWND w, TDumpSession&, const TCommandIo& io) { return RunCheck(p, w, io); }},
  {TCommand::Rules,    L"rules",     L"--rules",     L"check",   kRulesOptions,     kFormatText,                  false, TElement::None,
   [](const TPlan& p, HWND, TDumpSession&, const TCommandIo& io) { return RunRules(p, io); }},
};
// clang-format on

const TCommandDef& CommandDef(TCommand command) {
  for (const TCommandDef& c : kCommands)
    if (c.Command == command) return c;
  return kCommands[0];  // every command has its row (the table test says so)
}

std::wstring CommandNames() {
  std::wstring names;
  for (const TCommandDef& c : kCommands)
    if (c.Command != TCommand::Help) names += (names.empty() ? L"" : L", ") + std::wstring(c.Name);
  return names;
}

namespace {

// Matches the exact spelling, with no abbreviations. The pointer is into the static table and
// stays valid.
const TOption* FindOption(const std::wstring& name) {
  for (const TOption& o : kOptions)
    if (name == o.Name) return &o;
  return nullptr;
}

bool IsHelp(const std::wstring& name) {
  return name == L"--help" || name == L"-h" || name == L"/?";
}

bool Listed(const wchar_t* const* names, const std::wstring& name) {
  for (; *names; ++names)
    if (name == *names) return true;
  return false;
}

bool IsWindowOption(const std::wstring& name) {
  for (const wchar_t* o : kWindowOptions)
    if (name == o) return true;
  return false;
}

// Whether the command takes the option.
bool Takes(const TCommandDef& c, const std::wstring& option) {
  if (option == L"--format" || Listed(c.Options, option)) return true;
  if (c.Window && IsWindowOption(option)) return true;
  if (option == L"--path") return c.Element != TElement::None;
  return c.Element == TElement::Required && Listed(kFindOptions, option);
}

// How a message names a command.
std::wstring CommandText(const TCommandDef& c) { return c.Flag ? c.Flag : L"a dump"; }

// The topic a word after --help names: a command's name, or an option's without its dashes
// (the shared ones give the usage). False for any other word.
bool HelpTopicOf(const std::wstring& word, std::wstring& topic) {
  for (const TCommandDef& c : kCommands) {
    if (c.Command != TCommand::Help && word == c.Name) {
      topic = c.Topic;
      return true;
    }
  }
  const TOption* option = FindOption(L"--" + word);
  if (!option) return false;
  topic = option->Topic ? option->Topic : L"";
  return true;
}

// "--name=value" as well as "--name value".
std::wstring NameOf(const std::wstring& arg) {
  // Cuts at the first "=", so "--title=a=b" is --title with the value a=b. Arguments that do not
  // begin with "--" are returned whole.
  const std::size_t eq = arg.find(L'=');
  return arg.rfind(L"--", 0) == 0 && eq != std::wstring::npos ? arg.substr(0, eq) : arg;
}

// The command the options give: the one whose flag was given (false with the error where
// two were), else --find where one of its options was, else the dump.
bool ChooseCommand(TParse& p, const TCommandDef*& chosen) {
  chosen = nullptr;
  for (const TCommandDef& c : kCommands) {
    if (c.Command == TCommand::Find || !c.Flag || !p.Has(c.Flag)) continue;
    if (chosen)
      return Fail(p,
                  std::wstring(chosen->Flag) + L" and " + c.Flag + L" are two commands: give one");
    chosen = &c;
  }
  if (chosen) return true;
  chosen = &CommandDef(TCommand::Dump);
  for (const std::wstring& option : p.Given)
    if (Listed(kFindOptions, option)) chosen = &CommandDef(TCommand::Find);
  return true;
}

// Every option given goes with the command; the error names the option and the command.
bool CheckOptions(TParse& p, const TCommandDef& c) {
  for (const std::wstring& option : p.Given) {
    if (Takes(c, option)) continue;
    std::vector<std::wstring> owners;
    for (const TCommandDef& other : kCommands)
      if (other.Command != TCommand::Help && Takes(other, option))
        owners.push_back(CommandText(other));
    // A short list of those that take it says more; a long one only buries the line.
    if (owners.empty() || owners.size() > 2)
      return Fail(p, option + L" does not go with " + CommandText(c));
    std::wstring list = owners[0];
    if (owners.size() == 2) list += L" or " + owners[1];
    return Fail(p, option + L" goes with " + list + L", not with " + CommandText(c));
  }
  if (p.Format && !(c.Formats & p.Format)) {
    std::wstring formats;
    for (const auto& [bit, name] : {std::pair<unsigned, const wchar_t*>{kFormatText, L"text"},
                                    {kFormatJson, L"json"},
                                    {kFormatSarif, L"sarif"}}) {
      if (!(c.Formats & bit)) continue;
      formats += (formats.empty() ? L"" : L" or ") + std::wstring(name);
    }
    const std::wstring given = p.Format == kFormatJson ? L"json" : L"sarif";
    return Fail(p, L"--format " + given + L" does not go with " + CommandText(c) +
                       L", which writes " + formats);
  }
  return true;
}

bool SettleElement(TParse& p, const TCommandDef& c) {
  if (c.Element != TElement::Required) return true;
  const bool finds = p.Plan.Find.Any();
  if (!p.Plan.HasPath && !finds)
    return Fail(p, CommandText(c) + L" needs the element: --path P or --find TEXT");
  if (p.Plan.HasPath && finds) return Fail(p, L"name the element one way: --path or --find");
  return true;
}

bool SettleWindow(TParse& p) {
  const int ways = (p.ByClass || p.ByTitle) + p.ByHwnd + p.ByPoint;
  if (ways == 0) return Fail(p, L"no window named: give --class, --title, --hwnd or --point");
  if (ways > 1)
    return Fail(p, L"name the window one way: --class and/or --title, --hwnd, or --point");
  return true;
}

}  // namespace

bool ParseSeconds(const std::wstring& s, double& out) {
  // Digits with at most one point (20, 2.5, .5): no sign, exponent, base or spaces.
  std::size_t digits = 0, points = 0;
  for (wchar_t c : s) {
    if (c >= L'0' && c <= L'9')
      ++digits;
    else if (c == L'.')
      ++points;
    else
      return false;
  }
  if (digits == 0 || points > 1) return false;
  const double v = std::wcstod(s.c_str(), nullptr);
  if (v > 1e6) return false;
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
  bool help = false, topicGiven = false;
  // A wrong window option is told after the commands' own mistakes, which say more.
  std::wstring windowError, unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const std::wstring name = NameOf(arg);
    if (IsHelp(name)) {
      if (help) return Fail(p, L"--help is given twice; each option comes once");
      help = true;
      std::wstring word;
      if (name.size() < arg.size())
        word = arg.substr(name.size() + 1);
      else if (i + 1 < args.size() && args[i + 1].rfind(L"-", 0) != 0 && args[i + 1] != L"/?")
        word = args[++i];
      else
        continue;
      if (!HelpTopicOf(word, plan.HelpTopic))
        return Fail(p, L"--help takes a command (" + CommandNames() +
                           L") or an option's name, not \"" + word + L"\"");
      topicGiven = true;
      continue;
    }
    const TOption* option = FindOption(name);
    if (!option) {
      if (unknown.empty()) unknown = L"unknown argument \"" + arg + L"\"";
      continue;
    }
    if (p.Has(option->Name)) return Fail(p, name + L" is given twice; each option comes once");
    p.Given.push_back(name);
    std::wstring value;
    if (name.size() < arg.size()) {
      if (!option->Value) return Fail(p, name + L" takes no value");
      value = arg.substr(name.size() + 1);
    } else if (option->Value) {
      // "--compare --help" asks for the command's help, not to read a file named --help.
      if (option->Topic && i + 1 < args.size() && NameOf(args[i + 1]) == L"--help") {
        p.Given.pop_back();
        help = topicGiven = true;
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
  const TCommandDef* command = nullptr;
  if (help) {
    // A word the help does not take is refused, as it is without --help.
    if (!unknown.empty()) return Fail(p, unknown);
    if (!topicGiven) {
      // "accdump --watch --help": the help of the command the other options give.
      if (ChooseCommand(p, command)) {
        plan.HelpTopic = command->Topic;
        if (command->Command == TCommand::Dump && (plan.HasPath || plan.Dump.Paths))
          plan.HelpTopic = L"path";
      }
      error.clear();
    }
    plan.Command = TCommand::Help;
    return true;
  }
  if (!unknown.empty() && windowError.empty()) windowError = unknown;
  if (!ChooseCommand(p, command) || !CheckOptions(p, *command) || !SettleElement(p, *command))
    return false;
  if (!windowError.empty()) return Fail(p, windowError);
  if (command->Window && !SettleWindow(p)) return false;
  plan.Command = command->Command;
  plan.Dump.Command = command->Flag ? command->Flag : L"the dump";
  plan.Watch.Json = plan.Dump.Json;
  // The dump's --timeout: for the watch, how long one call of a readout may take.
  plan.Watch.ReadoutTimeoutMs =
      plan.Dump.Timeout > 0 ? static_cast<DWORD>(plan.Dump.Timeout * 1000.0 + 0.5) : INFINITE;
  return true;
}
