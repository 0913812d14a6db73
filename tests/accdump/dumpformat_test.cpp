// accdump's logic in-process: the readout of each node from the walk's own source, the
// calls it adds to the walk's, the escaping of names, the command line, a refused child
// count, valid JSON for every tree the hostile generator makes, and --depth cutting exactly
// the levels it names out of the streamed dump.
#include "accserver.h"
#include "commands.h"
#include "fakeacc.h"
#include "handles.h"
#include "hostile.h"
#include "jsonparse.h"
#include "options.h"
#include "recordcount.h"
#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TJson ParseOrFail(const std::string& text) {
  TJson v;
  std::string error;
  EXPECT_TRUE(TJsonParser::Parse(text, v, error)) << error;
  return v;
}

std::wstring Role(LONG role) { return FetchPlatformText(GetRoleTextW, static_cast<DWORD>(role)); }
// The platform's text of one state bit, or of no bit at all (0): a state of one bit reads
// as that bit's text.
std::wstring State(DWORD bit) { return FetchPlatformText(GetStateTextW, bit); }

TDumpOptions Json() {
  TDumpOptions o;
  o.Json = true;
  return o;
}

struct TForm {
  bool Json;
  int Depth;
};

// One walk of the window in several forms: the dump's own output is the first form; the
// tree that walk made is replayed node by node, in the walk's order, through the stream
// for the others, so a tree costs one walk however many forms are asked of it.
std::vector<std::string> DumpForms(HWND wnd, const std::vector<TForm>& forms) {
  std::vector<std::string> out(forms.size());
  TDumpOptions first;
  first.Json = forms.at(0).Json;
  first.Depth = forms.at(0).Depth;
  TDumpStringSink sink;
  TDumpSession session(first, sink);
  TDumpWalkHooks hooks;
  hooks.Walked = [&](const TDumpTree& tree) {
    const TDumpWindow window = DescribeDumpWindow(wnd);
    for (std::size_t k = 1; k < forms.size(); ++k) {
      TDumpStream stream(forms[k].Json, forms[k].Depth);
      stream.Header(window);
      if (tree.HasRoot() && !tree.RootInfo().AfterEnd)
        stream.Root(DumpNodeView(tree, TMemTree::npos));
      if (tree.TopRefused() >= 0) stream.Refused(0, tree.TopRefused());
      if (tree.RootInfo().CountHr != S_OK) stream.CountFailed(0, tree.RootInfo().CountHr);
      for (std::size_t i = 0; i < tree.Nodes().size(); ++i) {
        const TDumpNodeInfo& info = tree.Info(i);
        if (info.AfterEnd) continue;
        stream.Node(DumpNodeView(tree, i));
        // A refused or failed count comes right after its node: the walk asks it before
        // any child.
        if (info.Refused >= 0) stream.Refused(info.Level, info.Refused);
        if (info.CountHr != S_OK) stream.CountFailed(info.Level, info.CountHr);
        if (info.Cut != TAccCut::None) stream.Cut(info.Level, info.Cut);
      }
      stream.Finish(TDumpStatus());
      out[k] = std::move(stream.Ready());
    }
  };
  EXPECT_EQ(DumpWindow(wnd, first, session, &hooks), kDumpOk) << Utf8(session.Messages());
  out[0] = std::move(sink.Text());
  return out;
}

// Root lists an object, a simple element, an object that refuses IAccessible and one whose
// role is a string.
FakeValue I4(LONG v) {
  FakeValue f;
  f.I4 = v;
  return f;
}

struct SmallTree {
  CallLog log;
  ComPtr<FakeAcc> root = FakeAcc::Make(L"Root", &log);
  ComPtr<FakeAcc> panel = FakeAcc::Make(L"Panel", &log);
  ComPtr<FakeAcc> refuser = FakeAcc::Make(L"Refuser", &log);
  ComPtr<FakeAcc> stringy = FakeAcc::Make(L"Stringy", &log);
  SmallTree() {
    panel->Role[CHILDID_SELF] = I4(ROLE_SYSTEM_PANE);
    panel->State[CHILDID_SELF] = I4(STATE_SYSTEM_FOCUSABLE);
    panel->DefaultAction[CHILDID_SELF] = {S_OK, std::wstring(L"Нажать")};
    panel->Location[CHILDID_SELF] = {S_OK, 5, -6, 70, 80};
    root->Add(panel.Get());
    root->AddElement(7, L"Элемент");
    root->Role[7] = I4(ROLE_SYSTEM_LISTITEM);
    root->State[7] = I4(0);
    root->Location[7] = {S_OK, 1, 2, 3, 4};
    refuser->RefuseAccessible = true;
    root->Add(refuser.Get());
    FakeValue text;
    text.Vt = VT_BSTR;
    text.Str = L"своя роль";
    stringy->Role[CHILDID_SELF] = text;
    root->Add(stringy.Get());
  }
  ~SmallTree() { root->ClearEntries(); }
};

TEST(DumpReadout, EachNodeIsReadOutFromTheObjectAndIdTheWalkUsed) {
  SmallTree t;
  AccServerWindow server(t.root.Get(), {0, 0, 50, 50}, L"DirectUIHWND", false);
  const TDumpRun run = DumpWindow(server.Hwnd(), Json());
  ASSERT_EQ(run.Code, kDumpOk) << Utf8(run.Err);
  const TJson doc = ParseOrFail(run.Out);
  ASSERT_EQ(doc.Get(L"complete")->B, true);
  ASSERT_EQ(doc.Get(L"incomplete")->Type, TJson::Null);
  EXPECT_EQ(doc.Get(L"window")->Get(L"class")->Str, L"DirectUIHWND");
  const std::vector<TJson>& nodes = doc.Get(L"children")->Items;
  ASSERT_EQ(nodes.size(), 4u);

  const TJson& panel = nodes[0];
  EXPECT_EQ(panel.Get(L"name")->Str, L"Panel");
  EXPECT_EQ(panel.Get(L"role")->Get(L"text")->Str, Role(ROLE_SYSTEM_PANE));
  EXPECT_EQ(panel.Get(L"role")->Get(L"number")->Num, "16");
  EXPECT_EQ(panel.Get(L"state")->Get(L"number")->Num, "1048576");
  EXPECT_EQ(panel.Get(L"state")->Get(L"text")->Str, State(STATE_SYSTEM_FOCUSABLE));
  EXPECT_EQ(panel.Get(L"default_action")->Str, L"Нажать");
  EXPECT_EQ(panel.Get(L"child_id")->Num, "0");
  EXPECT_EQ(panel.Get(L"rect")->Get(L"left")->Num, "5");
  EXPECT_EQ(panel.Get(L"rect")->Get(L"top")->Num, "-6");
  EXPECT_EQ(panel.Get(L"rect")->Get(L"height")->Num, "80");
  EXPECT_EQ(panel.Get(L"children")->Items.size(), 0u);

  // The element is read out through its parent, by its id.
  const TJson& element = nodes[1];
  EXPECT_EQ(element.Get(L"name")->Str, L"Элемент");
  EXPECT_EQ(element.Get(L"child_id")->Num, "7");
  EXPECT_EQ(element.Get(L"role")->Get(L"number")->Num, "34");
  EXPECT_EQ(element.Get(L"state")->Get(L"text")->Str, State(0));
  EXPECT_EQ(element.Get(L"default_action")->Str, kReadoutErrorText);
  EXPECT_EQ(element.Get(L"rect")->Get(L"width")->Num, "3");

  // Nothing to ask of an object without IAccessible.
  const TJson& refuser = nodes[2];
  EXPECT_EQ(refuser.Get(L"name")->Str, kNameFailedText);
  EXPECT_EQ(refuser.Get(L"role")->Type, TJson::Null);
  EXPECT_EQ(refuser.Get(L"state")->Type, TJson::Null);
  EXPECT_EQ(refuser.Get(L"default_action")->Type, TJson::Null);
  EXPECT_EQ(refuser.Get(L"rect")->Type, TJson::Null);

  // A role that is no number keeps its text; a failed state shows the readout's failure.
  const TJson& stringy = nodes[3];
  EXPECT_EQ(stringy.Get(L"role")->Get(L"text")->Str, L"своя роль");
  EXPECT_EQ(stringy.Get(L"role")->Get(L"number")->Type, TJson::Null);
  EXPECT_EQ(stringy.Get(L"state")->Get(L"text")->Str, kReadoutErrorText);
  EXPECT_EQ(stringy.Get(L"state")->Get(L"number")->Type, TJson::Null);
}

// An error beneath the walk ends the dump with what it says, in any language.
TEST(DumpReadout, AnErrorBeneathTheWalkGivesItsOwnText) {
  SmallTree t;
  t.root->BeforeCall = [](const char* method) {
    if (std::string(method) == "count") throw std::runtime_error("сбой: нет ответа");
  };
  AccServerWindow server(t.root.Get(), {0, 0, 50, 50}, L"DirectUIHWND", false);
  const TDumpRun run = DumpWindow(server.Hwnd(), Json());
  t.root->BeforeCall = nullptr;
  EXPECT_EQ(run.Code, kDumpFailed);
  EXPECT_EQ(run.Err, L"accdump: the walk was abandoned: сбой: нет ответа\n");
}

// The dump's calls are the walk's own, with one readout (role, state, default action,
// value, description, help, shortcut of the node's source: the name is the walk's, asked
// once) after each node that has an object behind it, the client object's name, place and
// readout first, and nothing else.
TEST(DumpReadout, AddsOnlyTheReadoutToTheWalksCalls) {
  std::vector<std::string> walkCalls;
  {
    SmallTree t;
    AccServerWindow server(t.root.Get(), {0, 0, 50, 50}, L"DirectUIHWND", false);
    TMemTree plain;
    TDesktopWalkHost host;
    ASSERT_EQ(BuildAccTree(server.Hwnd(), &plain, host), TAccWalkResult::Completed);
    walkCalls = t.log.Calls;
  }
  SmallTree t;
  AccServerWindow server(t.root.Get(), {0, 0, 50, 50}, L"DirectUIHWND", false);
  ASSERT_EQ(DumpWindow(server.Hwnd(), Json()).Code, kDumpOk);
  std::vector<std::string> rest;
  int readouts = 0;
  const std::vector<std::string>& calls = t.log.Calls;
  const char* const readout[] = {
      "role:", "state:", "action:", "value:", "description:", "help:", "shortcut:"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (i + 6 < calls.size() && calls[i].rfind("role:", 0) == 0) {
      const std::string source = calls[i].substr(5);
      for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(calls[i + k], readout[k] + source);
      // Read out right after the walk asked the same source for its name and place.
      ASSERT_GE(rest.size(), 2u);
      EXPECT_EQ(rest.back(), "location:" + source);
      EXPECT_EQ(rest[rest.size() - 2], "name:" + source);
      ++readouts;
      i += 6;
      continue;
    }
    rest.push_back(calls[i]);
  }
  EXPECT_EQ(readouts, 4);  // the client object and three nodes; the refusing one has none
  // The client object's name and place come before the walk's first call.
  ASSERT_GE(rest.size(), 2u);
  EXPECT_EQ(rest[0], "name:Root:0");
  EXPECT_EQ(rest[1], "location:Root:0");
  rest.erase(rest.begin(), rest.begin() + 2);
  EXPECT_EQ(rest, walkCalls);
}

TEST(DumpText, EscapesWhatWouldBreakALineOrAString) {
  struct Case {
    std::wstring In;
    const char* Json;
    const char* Text;
  };
  const Case cases[] = {
      {L"plain", "\"plain\"", "plain"},
      {L"Москва 東京 \U0001D11E", "\"Москва 東京 \xF0\x9D\x84\x9E\"",
       "Москва 東京 \xF0\x9D\x84\x9E"},
      {L"a\"b\\c/", "\"a\\\"b\\\\c/\"", "a\"b\\\\c/"},
      // A typed backslash and n is not the line break, in either form.
      {L"a\\nb", "\"a\\\\nb\"", "a\\\\nb"},
      {L"a\nb", "\"a\\nb\"", "a\\nb"},
      {L"1\n2\r3\t4", "\"1\\n2\\r3\\t4\"", "1\\n2\\r3\\t4"},
      {std::wstring(L"x\0y", 3), "\"x\\u0000y\"", "x\\u0000y"},
      {L"\x1b[31m\x7f\x85", "\"\\u001B[31m\\u007F\\u0085\"", "\\u001B[31m\\u007F\\u0085"},
      {L"\b\f", "\"\\b\\f\"", "\\u0008\\u000C"},
      {L"hi\xD800", "\"hi\\uD800\"", "hi\\uD800"},  // lone high at the end
      {L"\xDC00lo", "\"\\uDC00lo\"", "\\uDC00lo"},  // lone low
      {L"\xDBFF\xDBFF\xDC00", "\"\\uDBFF\xF4\x8F\xB0\x80\"", "\\uDBFF\xF4\x8F\xB0\x80"},
      {L"", "\"\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.In));
    EXPECT_EQ(JsonString(c.In), c.Json);
    EXPECT_EQ(VisibleText(c.In), c.Text);
    TJson v;
    std::string error;
    ASSERT_TRUE(TJsonParser::Parse(JsonString(c.In), v, error)) << error;
    EXPECT_EQ(v.Str, c.In);  // the exact UTF-16 comes back
  }
}

// CommandDef falls back on the first row: every command must have one, and only one.
TEST(DumpArgs, EveryCommandIsOneRowOfTheTable) {
  std::set<std::wstring> names;
  for (int i = 0; i <= static_cast<int>(TCommand::Rules); ++i) {
    const TCommand command = static_cast<TCommand>(i);
    int rows = 0;
    for (const TCommandDef& c : kCommands) rows += c.Command == command;
    EXPECT_EQ(rows, 1) << i;
    EXPECT_EQ(CommandDef(command).Command, command);
    EXPECT_TRUE(names.insert(CommandDef(command).Name).second) << i;
    EXPECT_TRUE(CommandDef(command).Formats & kFormatText) << "text is every command's default";
  }
  EXPECT_EQ(std::size(kCommands), names.size());
}

// Each case with the answer the help and the README give it: a refusal is one line naming
// what is wrong (an option with the command it does not go with); the help and the rules,
// which need no window, are run and say what they should.
TEST(DumpArgs, AcceptsTheFormsOfTheUsageAndRefusesTheRest) {
  struct Case {
    std::vector<std::wstring> Args;
    bool Ok;
    const char* Says = nullptr;  // in the error line; for the help and the rules, in stdout
  };
  const Case cases[] = {
      {{L"--class", L"DirectUIHWND"}, true},
      {{L"--class=DirectUIHWND", L"--format=json", L"--depth=2"}, true},
      {{L"--class", L"X", L"--title", L"Y"}, true},
      {{L"--title", L""}, true},
      {{L"--hwnd", L"0x1A2B"}, true},
      {{L"--hwnd", L"1a2b"}, true},
      {{L"--point", L"-10,20"}, true},
      {{L"--class", L"X", L"--timeout", L"2.5"}, true},
      {{L"--class", L"X", L"--timeout=0"}, true},
      {{L"--help"}, true, "usage: accdump"},
      {{}, false},
      {{L"--format", L"json"}, false},
      {{L"--class"}, false},
      {{L"--class", L""}, false},
      {{L"--hwnd", L"0x"}, false},
      {{L"--hwnd", L"0"}, false},
      {{L"--hwnd", L"12g4"}, false},
      {{L"--point", L"10"}, false},
      {{L"--point", L"10,y"}, false},
      {{L"--class", L"X", L"--format", L"xml"}, false},
      {{L"--class", L"X", L"--depth", L"-1"}, false},
      {{L"--class", L"X", L"--depth", L"2x"}, false},
      {{L"--class", L"X", L"--hwnd", L"0x10"}, false},
      {{L"--point", L"1,2", L"--title", L"T"}, false},
      {{L"--class", L"X", L"extra"}, false},
      {{L"--class", L"X", L"--timeout", L"-1"}, false},
      {{L"--class", L"X", L"--timeout", L"2s"}, false},
      {{L"--class", L"X", L"--timeout", L"nan"}, false},
      {{L"--class", L"X", L"--timeout"}, false},
      // Numbers: exactly the forms the help states. Seconds are digits with at most one
      // point, from 0 to 1000000; levels and pixels plain decimal integers; events by 0x
      // and hexadecimal digits or decimal digits.
      {{L"--class", L"X", L"--timeout", L"1000000"}, true},
      {{L"--class", L"X", L"--timeout", L".5"}, true},
      {{L"--class", L"X", L"--timeout", L"1000000.5"}, false, "--timeout takes seconds"},
      {{L"--class", L"X", L"--timeout", L"1e3"}, false, "--timeout takes seconds"},
      {{L"--class", L"X", L"--timeout", L"0x10"}, false, "--timeout takes seconds"},
      {{L"--class", L"X", L"--timeout", L"+5"}, false, "--timeout takes seconds"},
      {{L"--class", L"X", L"--timeout", L" 5"}, false, "--timeout takes seconds"},
      {{L"--class", L"X", L"--timeout", L"1.2.3"}, false, "--timeout takes seconds"},
      {{L"--class", L"X", L"--timeout", L"."}, false, "--timeout takes seconds"},
      {{L"--class", L"X", L"--wait", L"1e1"}, false, "--wait takes seconds"},
      {{L"--class", L"X", L"--watch", L"--for", L"1e-9"}, false, "--for takes a number of seconds"},
      {{L"--class", L"X", L"--watch", L"--for", L"0.001"}, true},
      {{L"--class", L"X", L"--depth", L"1000000"}, true},
      {{L"--class", L"X", L"--depth", L"1000001"}, false, "--depth takes a number of levels"},
      {{L"--class", L"X", L"--depth", L"+2"}, false, "--depth takes a number of levels"},
      {{L"--class", L"X", L"--depth", L" 2"}, false, "--depth takes a number of levels"},
      {{L"--class", L"X", L"--depth", L"99999999999"}, false, "--depth takes a number of levels"},
      {{L"--point", L"-1,-2"}, true},
      {{L"--point", L"+1,2"}, false, "--point takes X,Y"},
      {{L"--point", L"1, 2"}, false, "--point takes X,Y"},
      {{L"--point", L"1,99999999999"}, false, "--point takes X,Y"},
      {{L"--class", L"X", L"--watch", L"--events", L"0x8005,32773"}, true},
      {{L"--class", L"X", L"--watch", L"--events", L"010"}, false, "--events"},
      {{L"--class", L"X", L"--watch", L"--events", L"0x"}, false, "--events"},
      {{L"--class", L"X", L"--watch", L"--events", L"0x80000000"}, false, "--events"},
      // Each command takes its own options and formats, and no other command's.
      {{L"--class", L"X", L"--check", L"--format", L"json"},
       false,
       "--format json does not go with --check, which writes text or sarif"},
      {{L"--class", L"X", L"--check", L"--format", L"sarif"}, true},
      {{L"--rules", L"--format", L"json"}, false, "--format json does not go with --rules"},
      {{L"--rules", L"--set-value", L"x"}, false, "--set-value and --rules are two commands"},
      {{L"--rules", L"--get", L"name"}, false, "--get and --rules are two commands"},
      {{L"--rules", L"--find-value", L"x"}, false, "--find-value does not go with --rules"},
      {{L"--rules", L"--hwnd", L"1"}, false, "--hwnd does not go with --rules"},
      {{L"--rules", L"--ignore", L"name-missing"}, true, "name-missing (error) [ignored]"},
      {{L"--class", L"X", L"--path", L"0", L"--get", L"name", L"--format", L"json"}, true},
      {{L"--class", L"X", L"--get", L"name"}, false, "--get needs the element"},
      {{L"--class", L"X", L"--find", L"a", L"--paths"},
       false,
       "--paths goes with a dump, not with --find"},
      {{L"--class", L"X", L"--compare-location"},
       false,
       "--compare-location goes with --compare, not with a dump"},
      // --help takes a command's name or an option's, in either form, and nothing more.
      {{L"--help", L"get"}, true, "--get KEY"},
      {{L"--help", L"set-value"}, true, "--set-value TEXT calls put_accValue"},
      {{L"--help", L"rules"}, true, "usage: accdump WINDOW --check"},
      {{L"--help", L"check"}, true, "usage: accdump WINDOW --check"},
      {{L"--help", L"find-role"}, true, "--find-role ROLE"},
      {{L"--help=watch"}, true, "usage: accdump WINDOW --watch"},
      {{L"--watch", L"--help"}, true, "usage: accdump WINDOW --watch"},
      {{L"--help", L"watch", L"extra"}, false, "unknown argument \"extra\""},
      {{L"--help", L"bogus"},
       false,
       "--help takes a command (dump, find, do, select, set-value, "
       "get, watch, compare, check, rules) or an option's name"},
  };
  for (const Case& c : cases) {
    std::wstring joined;
    for (const std::wstring& a : c.Args) joined += L"[" + a + L"]";
    SCOPED_TRACE(Utf8(joined));
    TPlan plan;
    std::wstring error;
    EXPECT_EQ(ParsePlan(c.Args, plan, error), c.Ok) << Utf8(error);
    if (!c.Ok) {
      // One line that says what is wrong, then where to look; never the whole usage.
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find(L'\n'), std::wstring::npos);
      if (c.Says) {
        EXPECT_NE(Utf8(error).find(c.Says), std::string::npos) << Utf8(error);
      }
      const TDumpRun run = RunAccdump(c.Args);
      EXPECT_EQ(run.Code, kDumpUsage);
      EXPECT_EQ(run.Err, L"accdump: " + error + L"\ntry accdump --help\n");
      EXPECT_TRUE(run.Out.empty());
    } else if (!CommandDef(plan.Command).Window) {
      const TDumpRun run = RunAccdump(c.Args);
      EXPECT_EQ(run.Code, kDumpOk);
      ASSERT_NE(c.Says, nullptr);
      EXPECT_NE(run.Out.find(c.Says), std::string::npos) << run.Out;
    }
  }
  TPlan plan;
  const TDumpOptions& o = plan.Dump;
  std::wstring error;
  ASSERT_TRUE(
      ParsePlan({L"--hwnd", L"0x1A2B", L"--format", L"json", L"--depth", L"3"}, plan, error));
  EXPECT_EQ(o.Hwnd, reinterpret_cast<HWND>(0x1A2B));
  EXPECT_TRUE(o.Json);
  EXPECT_EQ(o.Depth, 3);
  EXPECT_EQ(o.Timeout, 20.0);
  ASSERT_TRUE(ParsePlan({L"--point", L"-10,20", L"--timeout", L"0.5"}, plan, error));
  EXPECT_EQ(o.Point.x, -10);
  EXPECT_EQ(o.Point.y, 20);
  EXPECT_EQ(o.Timeout, 0.5);
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Nodes of a parsed dump, depth first, with their levels.
void Flatten(const TJson& children, int level, std::vector<std::pair<const TJson*, int>>& out) {
  for (const TJson& n : children.Items) {
    out.push_back({&n, level});
    if (const TJson* c = n.Get(L"children"); c && c->Type == TJson::Array)
      Flatten(*c, level + 1, out);
  }
}

bool ValidUtf8Lines(const std::string& text, std::string& error) {
  // The text form goes through the same strict reader, one JSON string per line.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      error = "no final newline";
      return false;
    }
    std::string line = text.substr(start, end - start);
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20) {
        error = "control byte in a line";
        return false;
      }
    }
    std::string quoted = "\"";
    for (char c : line) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    TJson v;
    if (!TJsonParser::Parse(quoted + "\"", v, error)) return false;
    start = end + 1;
  }
  return true;
}

// The generator's names are plain words (with the odd NUL); put into some of them what a
// JSON string or a line of text must escape.
void SpiceNames(THostileTree& tree, std::uint64_t seed) {
  static const wchar_t* const spice[] = {L"\x01",   L"\n",           L"\r\n",       L"\"",
                                         L"\\",     L"\x7F",         L"\x9B",       L"\xD800",
                                         L"\xDFFF", L"\xDBFF\xDBFF", L"\U0001F600", L"\t"};
  THostileRng rng(seed ^ 0x5EA5017ull);
  tree.Expected();  // makes every fake the walk will reach
  for (std::size_t i = 0; i < tree.Size(); ++i) {
    for (auto& [id, text] : tree.Fake(i)->Name) {
      if (!text.Text || text.Text->empty() || !rng.Chance(40)) continue;
      const std::size_t at = rng.Below(static_cast<std::uint32_t>(text.Text->size() + 1));
      text.Text->insert(at, spice[rng.Below(sizeof spice / sizeof spice[0])]);
    }
  }
}

std::uint64_t g_dumped = 0, g_nodes = 0, g_refused = 0;

TEST(DumpHostileTrees, EveryDumpIsValidJsonAndGivesBackTheWalksTexts) {
  AccServerWindow server(nullptr, {0, 0, 50, 50}, L"DirectUIHWND", false);
  const std::uint64_t trees = 150;
  for (std::uint64_t seed = 1; seed <= trees; ++seed) {
    SCOPED_TRACE(testing::Message() << "tree seed " << seed);
    THostileTree tree(seed);
    SpiceNames(tree, seed);
    server.SetRoot(tree.Root());
    // The JSON form as the session streams it, the text form of the same walk replayed.
    const std::vector<std::string> forms =
        DumpForms(server.Hwnd(), {{true, kDumpAllDepths}, {false, kDumpAllDepths}});
    TDumpRun json, text;
    json.Out = forms[0];
    text.Out = forms[1];
    server.SetRoot(nullptr);
    const THostileExpectation expected = tree.Expected();
    tree.Release();

    // An absurd count costs its object the children, never the dump.
    ASSERT_EQ(json.Code, kDumpOk) << Utf8(json.Err);
    EXPECT_EQ(text.Code, json.Code);
    TJson doc;
    std::string error;
    ASSERT_TRUE(TJsonParser::Parse(json.Out, doc, error)) << error;
    std::string textError;
    EXPECT_TRUE(ValidUtf8Lines(text.Out, textError)) << textError;

    std::vector<std::pair<const TJson*, int>> nodes;
    Flatten(*doc.Get(L"children"), 1, nodes);
    ++g_dumped;
    g_nodes += nodes.size();
    // Whole, but for the subtrees the depth limit cut (chains of fresh objects), each marked.
    std::size_t depthCuts = 0, cuts = 0;
    for (const auto& [node, level] : nodes) {
      const TJson* cut = node->Get(L"children_cut");
      if (!cut) continue;
      ++cuts;
      EXPECT_EQ(node->Get(L"children")->Type, TJson::Null);
      if (cut->Str == L"depth") {
        ++depthCuts;
        EXPECT_EQ(level, kMaxAccDepth);
      }
    }
    EXPECT_EQ(doc.Get(L"complete")->B, depthCuts == 0);
    if (depthCuts > 0) {
      EXPECT_EQ(doc.Get(L"incomplete")->Str, DumpCutText(depthCuts));
    }
    g_refused += expected.Refused;
    EXPECT_EQ(nodes.size(), expected.Nodes.size());
    // Each refused count is marked where the children would be, in both forms.
    std::size_t jsonMarks = doc.Get(L"children_refused") ? 1 : 0;
    for (const auto& [node, level] : nodes) {
      if (!node->Get(L"children_refused")) continue;
      ++jsonMarks;
      EXPECT_EQ(node->Get(L"children")->Items.size(), 0u);
    }
    EXPECT_EQ(jsonMarks, expected.Refused);
    const std::vector<std::string> lines = TextLines(text.Out);
    const std::size_t textMarks = static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("!! no children listed: ") != std::string::npos;
        }));
    EXPECT_EQ(textMarks, expected.Refused);
    const std::size_t cutMarks = static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(),
        [](const std::string& l) { return l.find("!! cut: ") != std::string::npos; }));
    EXPECT_EQ(cutMarks, cuts);
    // One line per node after the header and the client object's, besides the marks.
    EXPECT_EQ(lines.size(), 2 + nodes.size() + textMarks + cutMarks);
    for (std::size_t i = 0; i < nodes.size() && i < expected.Nodes.size(); ++i) {
      const TJson& n = *nodes[i].first;
      const THostileNode& want = expected.Nodes[i];
      ASSERT_EQ(n.Get(L"name")->Str, want.Text) << "node " << i;
      ASSERT_EQ(nodes[i].second, want.Level) << "node " << i;
      ASSERT_EQ(n.Get(L"rect")->Type == TJson::Object, want.HasRect) << "node " << i;
      for (const wchar_t* key : {L"role", L"state"}) {
        const TJson* v = n.Get(key);
        ASSERT_TRUE(v->Type == TJson::Null ||
                    (v->Type == TJson::Object && v->Get(L"text")->Type == TJson::String));
      }
    }
  }
  std::printf(
      "figures: accdump over hostile trees: %llu dumps, all valid JSON, %llu nodes, %llu absurd "
      "counts refused\n",
      static_cast<unsigned long long>(g_dumped), static_cast<unsigned long long>(g_nodes),
      static_cast<unsigned long long>(g_refused));
  EXPECT_GT(g_refused, 0u) << "no tree answered an absurd count: the refusal went untested";
  EXPECT_EQ(LiveRecords(), 0);
}

// An object that claims more children than any list holds keeps its node and gets none,
// and says so in both forms; its siblings and everything after it are dumped, exit 0. The
// client object itself may lie the same way.
TEST(DumpRefusal, AnAbsurdCountIsMarkedAndTheRestOfTheTreeFollows) {
  for (const LONG count : {LONG(0x7FFFFFFF), kMaxAccChildren + 1}) {
    SCOPED_TRACE(count);
    const std::string n = std::to_string(count);
    CallLog log;
    ComPtr<FakeAcc> root = FakeAcc::Make(L"Root", &log);
    ComPtr<FakeAcc> liar = FakeAcc::Make(L"Liar", &log);
    ComPtr<FakeAcc> after = FakeAcc::Make(L"After", &log);
    liar->CountValue = count;
    liar->NextHr = E_FAIL;
    root->Add(liar.Get());
    root->Add(after.Get());
    AccServerWindow server(root.Get(), {0, 0, 50, 50}, L"DirectUIHWND", false);

    const TDumpRun text = DumpWindow(server.Hwnd(), TDumpOptions());
    EXPECT_EQ(text.Code, kDumpOk) << Utf8(text.Err);
    const std::vector<std::string> lines = TextLines(text.Out);
    ASSERT_EQ(lines.size(), 5u) << text.Out;
    EXPECT_EQ(lines[1].rfind("client object: Root | ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("Liar | ", 0), 0u);
    EXPECT_EQ(lines[3], "  !! no children listed: its child count, " + n + ", was refused");
    EXPECT_EQ(lines[4].rfind("After | ", 0), 0u);
    // At the last level shown the mark still follows its node.
    TDumpOptions one;
    one.Depth = 1;
    EXPECT_EQ(DumpWindow(server.Hwnd(), one).Out, text.Out);

    const TDumpRun json = DumpWindow(server.Hwnd(), Json());
    EXPECT_EQ(json.Code, kDumpOk);
    const TJson doc = ParseOrFail(json.Out);
    EXPECT_TRUE(doc.Get(L"complete")->B);
    const std::vector<TJson>& nodes = doc.Get(L"children")->Items;
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_NE(nodes[0].Get(L"children_refused"), nullptr);
    EXPECT_EQ(nodes[0].Get(L"children_refused")->Num, n);
    EXPECT_EQ(nodes[0].Get(L"children")->Items.size(), 0u);
    EXPECT_EQ(nodes[1].Get(L"children_refused"), nullptr);

    root->CountValue = count;
    const TDumpRun top = DumpWindow(server.Hwnd(), TDumpOptions());
    EXPECT_EQ(top.Code, kDumpOk);
    EXPECT_EQ(TextLines(top.Out).at(2),
              "!! no children listed: the client object's child count, " + n + ", was refused");
    const TJson topDoc = ParseOrFail(DumpWindow(server.Hwnd(), Json()).Out);
    ASSERT_NE(topDoc.Get(L"children_refused"), nullptr);
    EXPECT_EQ(topDoc.Get(L"children_refused")->Num, n);
    EXPECT_EQ(topDoc.Get(L"children")->Items.size(), 0u);
    root->ClearEntries();
  }
}

// The text dump at depth d by the rule: the lines of levels past d left out, each node at
// level d followed by "| +N not shown" for its N children, marks kept with their node.
std::string CutText(const std::string& whole, int depth) {
  const std::vector<std::string> lines = TextLines(whole);
  auto indent = [](const std::string& l) { return static_cast<int>(l.find_first_not_of(' ')); };
  auto isMark = [&](const std::string& l) {
    return l.compare(static_cast<std::size_t>(indent(l)), 3, "!! ") == 0;
  };
  // The header and the client object's line stand at every depth.
  std::string out = lines.at(0) + "\n" + lines.at(1) + "\n";
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (isMark(line)) {
      // A mark sits at the indent of its node's children; the depth limit's own cut is
      // out of sight of any --depth that shows less.
      if (indent(line) / 2 <= depth && line.rfind("!! incomplete: cut: ", 0) != 0)
        out += line + "\n";
      continue;
    }
    const int level = indent(line) / 2 + 1;
    if (level > depth) continue;
    if (level == depth) {
      std::size_t children = 0;
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const int k = indent(lines[j]);
        if (isMark(lines[j]) ? k < 2 * level : k / 2 + 1 <= level) break;
        if (!isMark(lines[j]) && k / 2 + 1 == level + 1) ++children;
      }
      if (children) line += " | +" + std::to_string(children) + " not shown";
    }
    out += line + "\n";
  }
  return out;
}

// The JSON dump at depth d by the same rule.
void CutJson(TJson& node, int level, int depth) {
  std::vector<std::pair<std::wstring, TJson>>& m = node.Members;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].first != L"children") continue;
    if (level < depth) {
      for (TJson& child : m[i].second.Items) CutJson(child, level + 1, depth);
    } else if (!m[i].second.Items.empty()) {
      TJson count;
      count.Type = TJson::Number;
      count.Num = std::to_string(m[i].second.Items.size());
      m[i].second = TJson();
      m.insert(m.begin() + static_cast<std::ptrdiff_t>(i) + 1, {L"children_not_shown", count});
    }
    return;
  }
}

bool SameJson(const TJson& a, const TJson& b) {
  if (a.Type != b.Type || a.B != b.B || a.Num != b.Num || a.Str != b.Str ||
      a.Items.size() != b.Items.size() || a.Members.size() != b.Members.size())
    return false;
  for (std::size_t i = 0; i < a.Items.size(); ++i)
    if (!SameJson(a.Items[i], b.Items[i])) return false;
  for (std::size_t i = 0; i < a.Members.size(); ++i)
    if (a.Members[i].first != b.Members[i].first ||
        !SameJson(a.Members[i].second, b.Members[i].second))
      return false;
  return true;
}

TEST(DumpDepth, ACutDumpIsTheWholeDumpCutByTheRule) {
  AccServerWindow server(nullptr, {0, 0, 50, 50}, L"DirectUIHWND", false);
  std::size_t cut = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "tree seed " << seed);
    THostileTree tree(seed);
    SpiceNames(tree, seed);
    server.SetRoot(tree.Root());
    // The whole text as the session streams it; the whole JSON and every cut from the same
    // walk, so they are all of one tree.
    const std::vector<std::string> forms = DumpForms(server.Hwnd(), {{false, kDumpAllDepths},
                                                                     {true, kDumpAllDepths},
                                                                     {false, 0},
                                                                     {true, 0},
                                                                     {false, 1},
                                                                     {true, 1},
                                                                     {false, 2},
                                                                     {true, 2}});
    const std::string& wholeText = forms[0];
    const TJson wholeJson = ParseOrFail(forms[1]);
    for (int depth : {0, 1, 2}) {
      SCOPED_TRACE(depth);
      const std::string& gotText = forms[2 + 2 * static_cast<std::size_t>(depth)];
      EXPECT_EQ(gotText, CutText(wholeText, depth));
      TJson want = wholeJson;
      for (auto& member : want.Members)
        if (member.first == L"children") {
          if (depth == 0) member.second.Items.clear();
          for (TJson& node : member.second.Items) CutJson(node, 1, depth);
        }
      EXPECT_TRUE(SameJson(ParseOrFail(forms[3 + 2 * static_cast<std::size_t>(depth)]), want));
      cut += gotText.find(" not shown\n") != std::string::npos;
    }
    server.SetRoot(nullptr);
    tree.Release();
  }
  EXPECT_GT(cut, 20u) << "few dumps had a level cut: the rule went untested";
  EXPECT_EQ(LiveRecords(), 0);
}
}  // namespace

// A child window whose object answers nothing of its own (the platform's proxy for a child
// window under Wine) is shown as that window's client object, in its place: that object's
// readout, its children below it, its path kept, and a mark naming the window; a path
// below it leads where the dump said.
TEST(DumpChildWindow, AChildWindowThatAnswersNothingIsShownAsItsClientObject) {
  CallLog log;
  ComPtr<FakeAcc> inner = FakeAcc::Make(L"Внутри", &log);
  inner->Role[CHILDID_SELF] = I4(ROLE_SYSTEM_PANE);
  inner->AddElement(1, L"Кнопка OK");
  inner->AddElement(2, L"Кнопка Отмена");
  AccServerWindow child(inner.Get(), {0, 0, 40, 40}, L"AccChildPanel", false);
  // The parent's client object is the platform's, which lists its child windows.
  static const wchar_t kParent[] = L"AccDumpParentWindow";
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kParent;
  RegisterClassW(&wc);
  const HWND parent = CreateWindowExW(0, kParent, L"родитель", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                      nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(parent, nullptr);
  SetWindowLongPtrW(child.Hwnd(), GWL_STYLE, WS_CHILD | WS_VISIBLE);
  SetParent(child.Hwnd(), parent);

  TDumpOptions paths;
  paths.Paths = true;
  const TDumpRun text = DumpWindow(parent, paths);
  const TDumpRun json = DumpWindow(parent, Json());
  ASSERT_EQ(text.Code, kDumpOk) << Utf8(text.Err);
  const std::vector<std::string> lines = TextLines(text.Out);
  const std::string mark = " | window " + HwndText(child.Hwnd()) + " \"AccChildPanel\"";
  const auto marked = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(mark) != std::string::npos;
  });
  ASSERT_NE(marked, lines.end()) << text.Out;
  ASSERT_LT(marked + 2, lines.end()) << text.Out;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(mark) != std::string::npos; }),
            1)
      << "once per window";
  const std::string at = marked->substr(0, marked->find(' '));
  EXPECT_EQ(marked->find(at + "  Внутри | "), 0u) << text.Out;
  EXPECT_EQ(marked[1].find(at + "/0    Кнопка OK | "), 0u) << text.Out;
  EXPECT_EQ(marked[2].find(at + "/1    Кнопка Отмена | "), 0u) << text.Out;

  const TJson doc = ParseOrFail(json.Out);
  const TJson* found = nullptr;
  for (const TJson& n : doc.Get(L"children")->Items)
    if (n.Get(L"window")) found = &n;
  ASSERT_NE(found, nullptr) << json.Out;
  EXPECT_EQ(Utf8(found->Get(L"window")->Get(L"hwnd")->Str), HwndText(child.Hwnd()));
  EXPECT_EQ(found->Get(L"window")->Get(L"class")->Str, L"AccChildPanel");
  EXPECT_EQ(found->Get(L"name")->Str, L"Внутри");
  EXPECT_EQ(found->Get(L"role")->Get(L"number")->Num, std::to_string(ROLE_SYSTEM_PANE));
  ASSERT_EQ(found->Get(L"children")->Items.size(), 2u);
  EXPECT_EQ(found->Get(L"children")->Items[1].Get(L"name")->Str, L"Кнопка Отмена");

  // Every path the dump printed leads back to the node it printed there.
  TAccPath path;
  ASSERT_TRUE(ParseAccPath(Utf16(at + "/1"), path));
  const TPathLookup lookup = ResolveAccPath(parent, path);
  ASSERT_EQ(lookup.Result, TPathResult::Found) << Utf8(PathLookupError(path, lookup));
  EXPECT_EQ(ElementName(lookup.Element), L"Кнопка Отмена");
  ASSERT_TRUE(ParseAccPath(Utf16(at), path));
  EXPECT_EQ(ResolveAccPath(parent, path).Element.Window, child.Hwnd());
  DestroyWindow(parent);
  inner->ClearEntries();
}

TEST(DumpChildCount, AFailedCountIsNullWithItsErrorNotAnEmptyList) {
  CallLog log;
  ComPtr<FakeAcc> root = FakeAcc::Make(L"Root", &log);
  ComPtr<FakeAcc> broken = FakeAcc::Make(L"Сломанный", &log);
  broken->CountHr = E_NOTIMPL;
  broken->Role[CHILDID_SELF] = I4(ROLE_SYSTEM_PUSHBUTTON);  // answers: no window to walk into
  ComPtr<FakeAcc> leaf = FakeAcc::Make(L"Лист", &log);
  root->Add(broken.Get());
  root->Add(leaf.Get());
  AccServerWindow server(root.Get(), {0, 0, 50, 50}, L"DirectUIHWND", false);
  const TDumpRun json = DumpWindow(server.Hwnd(), Json());
  ASSERT_EQ(json.Code, kDumpOk) << Utf8(json.Err);
  const TJson doc = ParseOrFail(json.Out);
  const std::vector<TJson>& nodes = doc.Get(L"children")->Items;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Get(L"children")->Type, TJson::Null);
  ASSERT_NE(nodes[0].Get(L"children_error"), nullptr);
  EXPECT_EQ(nodes[0].Get(L"children_error")->Str, L"0x80004001 E_NOTIMPL");
  EXPECT_EQ(nodes[1].Get(L"children")->Type, TJson::Array);
  EXPECT_EQ(nodes[1].Get(L"children_error"), nullptr);
  // The client object's own count.
  root->CountHr = E_NOTIMPL;
  const TJson top = ParseOrFail(DumpWindow(server.Hwnd(), Json()).Out);
  EXPECT_EQ(top.Get(L"children")->Type, TJson::Null);
  EXPECT_EQ(top.Get(L"children_error")->Str, L"0x80004001 E_NOTIMPL");
  EXPECT_EQ(top.Get(L"root")->Get(L"name")->Str, L"Root");
  root->ClearEntries();
}

// ---- the dump read back ----

std::wstring HexOf(HWND wnd) {
  wchar_t text[24];
  std::swprintf(text, 24, L"0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return text;
}

// The window's JSON dump written to a file, then compared with the window: accdump must read
// back whatever it wrote.
TDumpRun DumpAndCompare(HWND wnd, bool json = false) {
  const TDumpRun dump = RunAccdump({L"--hwnd", HexOf(wnd), L"--format", L"json"});
  EXPECT_EQ(dump.Code, kDumpOk) << Utf8(dump.Err);
  wchar_t dir[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, L"cmp", 0, path);
  {
    const FileHandle f(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f.Get(), dump.Out.data(), static_cast<DWORD>(dump.Out.size()), &written,
                          nullptr));
  }
  std::vector<std::wstring> args = {L"--hwnd", HexOf(wnd), L"--compare", path};
  if (json) args.insert(args.end(), {L"--format", L"json"});
  TDumpRun run = RunAccdump(args);
  DeleteFileW(path);
  return run;
}

TEST(DumpReadBack, EveryTextATargetGivesComparesEqualWithItsWindow) {
  struct Case {
    const char* What;
    std::wstring Text;
  };
  const Case cases[] = {
      {"a lone high surrogate", L"a\xD800z"},
      {"a lone low surrogate", L"\xDC00"},
      {"a high surrogate last", L"ab\xDBFF"},
      {"a pair reversed", L"\xDC00\xD800"},
      {"two highs before a low", L"\xD800\xD800\xDC00"},
      {"a pair", L"\U0001F600"},
      {"NULs", std::wstring(L"a\0b\0", 4)},
      {"controls, DEL and C1", L"\x01\x1F\x7F\x80\x9B\x9F\t\r\n\b\f"},
      {"quotes, backslashes and a slash", L"\"\\/\\u0041"},
      {"the text of an escape", L"\\uD800"},
      {"Cyrillic and CJK", L"Оформить 東京"},
      {"empty", L""},
  };
  AccServerWindow server(nullptr, {0, 0, 50, 50}, L"DirectUIHWND", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ComPtr<FakeAcc> root = FakeAcc::Make(L"root");
    ComPtr<FakeAcc> node = FakeAcc::Make(L"node");
    root->Add(node.Get());
    for (FakeAcc* f : {root.Get(), node.Get()}) {
      f->Role[CHILDID_SELF].I4 = ROLE_SYSTEM_PUSHBUTTON;
      f->State[CHILDID_SELF].I4 = 0;
      for (auto* texts :
           {&f->Name, &f->Value, &f->Description, &f->Help, &f->Shortcut, &f->DefaultAction})
        (*texts)[CHILDID_SELF] = {S_OK, c.Text};
    }
    node->AddElement(1, c.Text);
    server.SetRoot(root.Get());
    const TDumpRun run = DumpAndCompare(server.Hwnd());
    server.SetRoot(nullptr);
    root->Unlink();
    EXPECT_EQ(run.Code, kDumpOk) << Utf8(run.Err) << run.Out;
    EXPECT_EQ(run.Out, "equal: 3 nodes compared\n");
  }
  // 16 Mi characters, of which the text form shows only a part: the JSON keeps them all.
  ComPtr<FakeAcc> root = FakeAcc::Make(L"root");
  ComPtr<FakeAcc> huge = FakeAcc::Make(L"huge");
  root->Add(huge.Get());
  huge->Name[CHILDID_SELF] = {S_OK, std::wstring(std::size_t(16) << 20, L'я') + L"\xD800"};
  server.SetRoot(root.Get());
  const TDumpRun run = DumpAndCompare(server.Hwnd());
  server.SetRoot(nullptr);
  root->Unlink();
  EXPECT_EQ(run.Code, kDumpOk) << Utf8(run.Err);
  EXPECT_EQ(run.Out, "equal: 2 nodes compared\n");
}

// What a comparison says it compared is what it did: a lone client object is one node, and
// the fields are those the nodes were compared by.
TEST(DumpReadBack, TheCountsAndFieldsAreWhatWasCompared) {
  AccServerWindow server(nullptr, {0, 0, 50, 50}, L"DirectUIHWND", false);
  ComPtr<FakeAcc> root = FakeAcc::Make(L"root");
  server.SetRoot(root.Get());
  EXPECT_EQ(DumpAndCompare(server.Hwnd()).Out, "equal: 1 node compared\n");
  const TDumpRun run = DumpAndCompare(server.Hwnd(), true);
  EXPECT_EQ(run.Code, kDumpOk) << Utf8(run.Err);
  const TJson doc = ParseOrFail(run.Out);
  EXPECT_EQ(doc.Get(L"nodes")->Num, "1");
  std::vector<std::wstring> fields;
  for (const TJson& f : doc.Get(L"compared")->Items) fields.push_back(f.Str);
  // The client object has no child id of its own to compare.
  EXPECT_EQ(fields,
            (std::vector<std::wstring>{L"name", L"role", L"state", L"default_action", L"value",
                                       L"description", L"help", L"shortcut", L"structure"}));
  ComPtr<FakeAcc> child = FakeAcc::Make(L"child");
  root->Add(child.Get());
  const TJson two = ParseOrFail(DumpAndCompare(server.Hwnd(), true).Out);
  EXPECT_EQ(two.Get(L"nodes")->Num, "2");
  EXPECT_EQ(two.Get(L"compared")->Items.size(), fields.size() + 1);
  EXPECT_EQ(two.Get(L"compared")->Items[8].Str, L"child_id");
  server.SetRoot(nullptr);
  root->Unlink();
}

// Trees of every way a server misbehaves, the names spiced with lone surrogates and
// controls: each compares equal with the window it was dumped from.
TEST(DumpReadBack, EveryHostileTreeComparesEqualWithItsWindow) {
  AccServerWindow server(nullptr, {0, 0, 50, 50}, L"DirectUIHWND", false);
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "tree seed " << seed);
    THostileTree tree(seed);
    SpiceNames(tree, seed);
    server.SetRoot(tree.Root());
    const TDumpRun run = DumpAndCompare(server.Hwnd());
    server.SetRoot(nullptr);
    tree.Release();
    EXPECT_EQ(run.Code, kDumpOk) << Utf8(run.Err) << run.Out;
    // Cuts, if any, are told before the verdict.
    const std::vector<std::string> lines = TextLines(run.Out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("equal: ", 0), 0u) << run.Out;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("cut ", 0), 0u) << lines[i];
  }
}

namespace {

// A chain of levels objects, each the only child of the one above, and a second top-level
// object that lists its own parent (the client object) as its child.
struct TDeepChain {
  std::vector<ComPtr<FakeAcc>> Chain;
  ComPtr<FakeAcc> Root = FakeAcc::Make(L"root");
  ComPtr<FakeAcc> Loop = FakeAcc::Make(L"loop");
  explicit TDeepChain(int levels) {
    FakeAcc* parent = Root.Get();
    for (int i = 0; i < levels; ++i) {
      Chain.push_back(FakeAcc::Make(L"level " + std::to_wstring(i + 1)));
      parent->Add(Chain.back().Get());
      parent = Chain.back().Get();
    }
    Root->Add(Loop.Get());
    Loop->Add(Root.Get());
  }
  ~TDeepChain() {
    Root->Unlink();
    Loop->Unlink();
    for (auto& f : Chain) f->Unlink();
  }
};

std::string Level1000Path() {
  std::string path = "0";
  for (int i = 1; i < kMaxAccDepth; ++i) path += "/0";
  return path;
}

}  // namespace

// The walk's depth limit and its cycle guard leave children unlisted: each form says so
// where it happens, the dump says it is cut (and why), and --compare and --check report it.
TEST(DumpCut, ACutBelowTheDepthLimitOrAtACycleIsMarked) {
  AccServerWindow server(nullptr, {0, 0, 50, 50}, L"DirectUIHWND", false);
  TDeepChain tree(3000);
  server.SetRoot(tree.Root.Get());
  const TDumpRun json = RunAccdump({L"--hwnd", HexOf(server.Hwnd()), L"--format", L"json"});
  EXPECT_EQ(json.Code, kDumpOk);
  const TJson doc = ParseOrFail(json.Out);
  EXPECT_FALSE(doc.Get(L"complete")->B);
  EXPECT_EQ(doc.Get(L"incomplete")->Str, L"cut: depth 1000 (1 node's children not listed)");
  const TJson* node = &doc.Get(L"children")->Items.at(0);
  for (int level = 1; level < kMaxAccDepth; ++level) node = &node->Get(L"children")->Items.at(0);
  EXPECT_EQ(node->Get(L"name")->Str, L"level 1000");
  EXPECT_EQ(node->Get(L"children")->Type, TJson::Null);
  EXPECT_EQ(node->Get(L"children_cut")->Str, L"depth");
  const TJson& loop = doc.Get(L"children")->Items.at(1);
  EXPECT_EQ(loop.Get(L"children")->Items.at(0).Get(L"name")->Str, L"root");
  EXPECT_EQ(loop.Get(L"children")->Items.at(0).Get(L"children_cut")->Str, L"cycle");
  const TDumpRun text = RunAccdump({L"--hwnd", HexOf(server.Hwnd())});
  EXPECT_EQ(text.Code, kDumpOk);
  const std::vector<std::string> lines = TextLines(text.Out);
  const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("level 1000 |") != std::string::npos;
  });
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(at[1], std::string(2 * kMaxAccDepth, ' ') + "!! cut: depth 1000");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "    !! cut: cycle"), lines.end());
  EXPECT_EQ(lines.back(), "!! incomplete: cut: depth 1000 (1 node's children not listed)");

  // The dump of what the rules allow compares equal, its cuts said.
  const TDumpRun compared = DumpAndCompare(server.Hwnd());
  EXPECT_EQ(compared.Code, kDumpOk) << Utf8(compared.Err);
  const std::vector<std::string> out = TextLines(compared.Out);
  ASSERT_EQ(out.size(), 3u) << compared.Out;
  EXPECT_EQ(out[0], "cut " + Level1000Path() + " level 1000: depth 1000, not compared below");
  EXPECT_EQ(out[1], "cut 1/0 root: cycle, not compared below");
  EXPECT_EQ(out[2], "equal: 1003 nodes compared");

  const TDumpRun check = RunAccdump({L"--hwnd", HexOf(server.Hwnd()), L"--check"});
  EXPECT_EQ(check.Code, kDumpOk) << Utf8(check.Err);
  const std::vector<std::string> checked = TextLines(check.Out);
  EXPECT_NE(std::find(checked.begin(), checked.end(),
                      "!! cut: depth 1000 at " + Level1000Path() + " \"level 1000\""),
            checked.end())
      << check.Out;
  EXPECT_EQ(checked.back(),
            "summary: 12 rules run, 1002 nodes checked (1 cut at depth 1000); "
            "0 errors, 0 warnings");
  const TDumpRun sarif =
      RunAccdump({L"--hwnd", HexOf(server.Hwnd()), L"--check", L"--format", L"sarif"});
  const TJson log = ParseOrFail(sarif.Out);
  const TJson& note = log.Get(L"runs")
                          ->Items.at(0)
                          .Get(L"invocations")
                          ->Items.at(0)
                          .Get(L"toolExecutionNotifications")
                          ->Items.at(0);
  EXPECT_EQ(note.Get(L"level")->Str, L"warning");
  EXPECT_EQ(note.Get(L"locations")
                ->Items.at(0)
                .Get(L"logicalLocations")
                ->Items.at(0)
                .Get(L"fullyQualifiedName")
                ->Str,
            Utf16(Level1000Path()));
  server.SetRoot(nullptr);
}
