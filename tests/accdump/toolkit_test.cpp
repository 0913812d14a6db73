// accdump's commands as scripts run them, against accfixture.exe in another process: paths
// and --find (Unicode names, simple elements, objects listed by id), --do and --select as the
// fixture's call log records them, --watch over the events the fixture raises on request
// (readouts, filters, a hung target, the end line, JSON lines read strictly), and --compare
// with each kind of difference and with files that are no whole dump.
#include "accdumprun.h"
#include "commands.h"
#include "fixtureevents.h"
#include "fixtureprocess.h"
#include "handles.h"
#include "inprocess.h"
#include "jsonparse.h"
#include "oleacc.hpp"
#include "utf.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A plain substring test. An empty part is found in any text, so a table row with an empty Err or
// Out makes no claim about that stream.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
bool Has(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

// Uses EXPECT_TRUE because ASSERT macros cannot be used in a function that returns a value. After
// a failure the test goes on with whatever was parsed up to that point.
TJson ParseStrictly(const std::string& text) {
  TJson doc;
  std::string error;
  EXPECT_TRUE(TJsonParser::Parse(text, doc, error)) << error << "\n" << text;
  return doc;
}

const wchar_t kFixturePos[] = L"--pos 700,560";

// The fixture with a call log, and the lines the log gained since the last look.
class TLoggedFixture {
public:
  TLoggedFixture()
      : log_(TempFile(L"toolkit-log-")),
        fixture_(std::wstring(kFixturePos) + L" --log \"" + log_ + L"\"",
                 WinePath(ACCFIXTURE_DIR)) {}
  ~TLoggedFixture() { DeleteFileW(log_.c_str()); }
  TFixtureProcess& Process() { return fixture_; }
  std::wstring Window() const { return L"--hwnd " + Hex(fixture_.Window()); }
  // Reads the whole log again and returns the part past seen_, then moves seen_ to the end. A call
  // whose result is dropped therefore sets a fresh starting point. The min keeps substr from
  // throwing should the log be shorter than it was.
  std::vector<std::string> NewLines() {
    const std::string all = ReadAll(log_);
    std::vector<std::string> lines = Lines(all.substr(std::min(seen_, all.size())));
    seen_ = all.size();
    return lines;
  }

private:
  // Declared before fixture_ because members are initialised in that order and fixture_'s command
  // line contains this path.
  std::wstring log_;
  TFixtureProcess fixture_;
  std::size_t seen_ = 0;
};

// ---- paths and find ----

// A text line's rectangle in the fixture's client coordinates, as the expected lines hold it.
std::string ToClient(const std::string& line, POINT origin) {
  std::smatch m;
  // Captures left, top and size. Only the position is shifted: with the origin at 703,583 the text
  // "| 723,623 130x30" becomes "| 20,40 130x30". A line without a rectangle comes back as it was.
  static const std::regex rect("\\| (-?\\d+),(-?\\d+) (\\d+x\\d+)");
  if (!std::regex_search(line, m, rect)) return line;
  return m.prefix().str() + "| " + std::to_string(std::stol(m[1]) - origin.x) + "," +
         std::to_string(std::stol(m[2]) - origin.y) + " " + m[3].str() + m.suffix().str();
}

// Every node of a JSON dump carries its own path.
void CheckPaths(const TJson& nodes, const std::wstring& parent, int& count) {
  // Builds the expected path from the indices on the way down, such as "0" then "0/1" then
  // "0/1/0", and compares it with what the node says. A failed ASSERT leaves only this call, so
  // count, shared by the whole recursion, also shows the caller whether nodes were skipped.
  for (std::size_t i = 0; i < nodes.Items.size(); ++i) {
    const std::wstring path = (parent.empty() ? L"" : parent + L"/") + std::to_wstring(i);
    const TJson* p = nodes.Items[i].Get(L"path");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Str, path);
    ++count;
    CheckPaths(*nodes.Items[i].Get(L"children"), path, count);
  }
}

TEST(ToolkitPaths, EveryNodeHasItsPathAndAPathNamesOneNode) {
  TLoggedFixture fixture;
  ASSERT_NE(fixture.Process().Window(), nullptr);
  const std::wstring w = fixture.Window();

  const TChildRun json = Accdump(w + L" --format json");
  ASSERT_EQ(json.Code, 0u) << json.Err;
  int count = 0;
  CheckPaths(*ParseStrictly(json.Out).Get(L"children"), L"", count);
  EXPECT_EQ(count, 16);

  // The text form shows paths only when asked, and is otherwise the same dump.
  const std::vector<std::string> plain = Lines(InProcess(w).Out);
  const std::vector<std::string> withPaths = Lines(InProcess(w + L" --paths").Out);
  ASSERT_EQ(plain.size(), withPaths.size());
  const char* paths[] = {"0",   "0/0", "0/1", "0/1/0", "0/2", "0/3", "0/4", "1",
                         "1/0", "1/1", "1/2", "1/3",   "1/4", "1/5", "2",   "3"};
  ASSERT_EQ(plain.size(), 18u);
  // The client object's path is no child's.
  EXPECT_EQ(withPaths[1], "-  " + plain[1]);
  for (std::size_t i = 2; i < plain.size(); ++i)
    EXPECT_EQ(withPaths[i], std::string(paths[i - 2]) + "  " + plain[i]);

  struct Case {
    std::wstring Args;
    DWORD Code;
    std::vector<std::string> Out;  // the lines after the header (--path) or all lines (--find)
    std::string Err;
  };
  const Case cases[] = {
      // A simple element beyond the Basic Multilingual Plane, asked of its parent.
      {L"--path 1/3 --paths",
       0,
       {"1/3  Нота 𝄞 | list item | focusable, selectable | 320,130 140x25"},
       ""},
      // An object's subtree, the paths going on from the element's own.
      {L"--path 0/1 --paths",
       0,
       {"0/1  |Пустое имя| | grouping | normal | 20,80 270x50",
        "0/1/0    Вложенный элемент | static text | normal | 30,95 250x25"},
       ""},
      // An object the list gives by id (get_accChild hands it out).
      {L"--path 0/3",
       0,
       {"中文按钮 | push button | focusable | 160,40 130x30 | action: Нажать"},
       ""},
      {L"--path 0/9/1",
       2,
       {},
       "no node at 0/9/1: the path resolves as far as 0 (\"Панель «Настройки»\"), which has 5 "
       "children (0 to 4)"},
      {L"--path 1/1/0", 2, {}, "as far as 1/1 (\"東京\"), which has no children in the walk"},
      {L"--path 7",
       2,
       {},
       "no node at 7: the window's client object has 4 children (0 to 3) at the top level"},
      {L"--path 0/-1", 64, {}, "--path takes indices joined by /"},
      {L"--path 0//1", 64, {}, "--path takes indices joined by /"},
      // Past 32 bits an index must not wrap round to a node that exists.
      {L"--path 4294967296", 64, {}, "--path takes indices joined by /"},
      {L"--path 0/4294967297 --get name", 64, {}, "--path takes indices joined by /"},
      {L"--path 1000000000", 2, {}, "no node at 1000000000"},
      // The root has a path of its own, for every command.
      {L"--get path --path -", 0, {"-"}, ""},
      {L"--find accfixture --get path", 0, {"-"}, ""},
      {L"--find 東京", 0, {"1/1  東京 | list item | focusable, selectable | 320,70 140x25"}, ""},
      {L"--find \"|Пустое имя|\"",
       0,
       {"0/1  |Пустое имя| | grouping | normal | 20,80 270x50",
        "1/4  |Пустое имя| | list item | focusable, selectable | 320,160 140x25"},
       ""},
      {L"--find-role \"PUSH BUTTON\"",
       0,
       {"0/0  Применить | push button | focusable | 20,40 130x30 | action: Нажать",
        "0/3  中文按钮 | push button | focusable | 160,40 130x30 | action: Нажать"},
       ""},
      {L"--find-contains НОТА --find-role 34",
       0,
       {"1/3  Нота 𝄞 | list item | focusable, selectable | 320,130 140x25"},
       ""},
      {L"--find Αθήνα --find-role grouping",
       2,
       {},
       "no node named \"Αθήνα\", of role \"grouping\""},
      {L"--find Москва --path 1", 64, {}, "--path does not go with --find"},
  };
  const bool english = FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_PUSHBUTTON) == L"push button";
  const POINT origin = fixture.Process().Screen(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(w + L" " + c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    if (c.Code != 0) {
      EXPECT_EQ(run.Out, "");
      continue;
    }
    std::vector<std::string> got = Lines(run.Out);
    if (c.Args.rfind(L"--path", 0) == 0) got.erase(got.begin());  // the window's header
    ASSERT_EQ(got.size(), c.Out.size()) << run.Out;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (english) {
        EXPECT_EQ(ToClient(got[i], origin), c.Out[i]);
      } else {
        EXPECT_EQ(got[i].substr(0, got[i].find(" | ")), c.Out[i].substr(0, c.Out[i].find(" | ")));
      }
    }
  }
}

// Reads the fixture's call log to prove that --path goes straight down to its node instead of
// walking the whole tree and picking the node out afterwards.
TEST(ToolkitPaths, ALookupAsksOnlyTheObjectsOnItsWay) {
  TLoggedFixture fixture;
  ASSERT_NE(fixture.Process().Window(), nullptr);
  // Drops the calls logged so far, so that the lines read below belong to the lookup alone.
  fixture.NewLines();
  const TChildRun run = InProcess(fixture.Window() + L" --path 1/2");
  ASSERT_EQ(run.Code, 0u) << run.Err;
  ASSERT_TRUE(Has(run.Out, "Αθήνα")) << run.Out;
  // The log names objects by the fixture's own positions: "1" is the panel beside the list
  // ("2") on the way. Neither the panel, nor anything below it, nor the later top-level
  // objects are asked anything.
  const std::vector<std::string> calls = fixture.NewLines();
  ASSERT_FALSE(calls.empty());
  for (const std::string& line : calls) {
    // Takes the log line's second word, the object asked: "get_accName 2 3" has spaces at 11 and
    // 13, so one character from 12 on is taken, "2".
    const std::string object =
        line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
    EXPECT_TRUE(object == "root" || object == "2") << line;
  }
  // The list's elements before the one wanted cost nothing: its name is asked by its id.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "get_accName 2 3"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "get_accName 2 1"), calls.end());
}

// ---- --do and --select ----

std::vector<std::string> ActionLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.rfind("accSelect", 0) == 0 || l.rfind("accDoDefaultAction", 0) == 0 ||
        l.rfind("performed", 0) == 0)
      out.push_back(l);
  return out;
}

// Compares what accdump reports with what the fixture says was called on it, so a call sent to the
// wrong object or with the wrong child id shows even when the command itself claims success.
TEST(ToolkitAct, DoAndSelectCallTheElementWithItsOwnChildId) {
  TLoggedFixture fixture;
  ASSERT_NE(fixture.Process().Window(), nullptr);
  // Log has to match exactly and in order, while the strings of Out and Err are only searched for
  // in the two streams.
  struct Case {
    std::wstring Args;
    DWORD Code;
    std::vector<std::string> Log;  // what the fixture logged, in order
    std::vector<std::string> Out;  // lines stdout must hold
    std::string Err;
  };
  // A logged accSelect gives the object, the child id and the flags, where 3 is SELFLAG_TAKEFOCUS
  // (1) with SELFLAG_TAKESELECTION (2). The log counts objects from 1 with dots and paths count
  // from 0 with slashes, so 1.1 in the log is path 0/0.
  const Case cases[] = {
      {L"--path 0/0 --do",
       0,
       {"accSelect 1.1 0 3", "accDoDefaultAction 1.1 0", "performed 1.1 Применить"},
       {"accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 0) on 0/0: 0x00000000 S_OK",
        "accDoDefaultAction(0) on 0/0: 0x00000000 S_OK", "0/0  Применить | "},
       ""},
      // A simple element: through its parent, by its id; it has no action to do.
      {L"--path 1/2 --do",
       1,
       {"accSelect 2 3 3", "accDoDefaultAction 2 3"},
       {"accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 3) on 1: 0x00000000 S_OK",
        "accDoDefaultAction(3) on 1: 0x80020003 DISP_E_MEMBERNOTFOUND", "1/2  Αθήνα | "},
       "accDoDefaultAction(3) on 1 failed: 0x80020003 DISP_E_MEMBERNOTFOUND"},
      // Found by name, an object that its parent lists by id.
      {L"--find 中文按钮 --do",
       0,
       {"accSelect 1.4 0 3", "accDoDefaultAction 1.4 0", "performed 1.4 中文按钮"},
       {"accDoDefaultAction(0) on 0/3: 0x00000000 S_OK"},
       ""},
      {L"--path 1/0 --select",
       0,
       {"accSelect 2 1 3"},
       {"accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 1) on 1: 0x00000000 S_OK",
        "1/0  Москва | "},
       ""},
      // Neither focusable nor selectable: the server says S_FALSE, which is no success.
      {L"--path 3 --select",
       1,
       {"accSelect 4 0 3"},
       {"0x00000001 S_FALSE"},
       "accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, 0) on 3 failed: 0x00000001 S_FALSE"},
      // Two matches: nothing is called, and both are named.
      {L"--find \"|Пустое имя|\" --do",
       2,
       {},
       {},
       "2 nodes named \"|Пустое имя|\"; name one by --path:\n0/1  |Пустое имя|"},
      {L"--path 0/7 --do", 2, {}, {}, "no node at 0/7"},
      {L"--do", 64, {}, {}, "--do needs the element: --path P or --find TEXT"},
  };
  // Sets the log's starting point once; after that each case's own NewLines call does so for the
  // next.
  fixture.NewLines();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(fixture.Window() + L" " + c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    for (const std::string& line : c.Out) EXPECT_TRUE(Has(run.Out, line)) << run.Out;
    // An exact comparison, so an empty Log also proves that a refused command made no action call
    // at all.
    EXPECT_EQ(ActionLines(fixture.NewLines()), c.Log);
  }

  // The element as it reads after the action, in JSON: the focus moved to it.
  const TChildRun run = Accdump(fixture.Window() + L" --path 1/1 --do --format json");
  // The default action fails on this simple element, as the last check below expects, and the
  // command still has to print a whole JSON document.
  const TJson doc = ParseStrictly(run.Out);
  const TJson* element = doc.Get(L"element");
  ASSERT_TRUE(element);
  EXPECT_EQ(element->Get(L"path")->Str, L"1/1");
  // The second element of the list has child id 2, and is asked through the list itself, which the
  // calls below show as path 1.
  EXPECT_EQ(element->Get(L"child_id")->Num, "2");
  const long state = std::stol(element->Get(L"state")->Get(L"number")->Num);
  // Masks out the other state bits, such as focusable, since only focus and selection are in
  // question.
  EXPECT_EQ(state & (STATE_SYSTEM_FOCUSED | STATE_SYSTEM_SELECTED),
            STATE_SYSTEM_FOCUSED | STATE_SYSTEM_SELECTED);
  const std::vector<TJson>& calls = doc.Get(L"calls")->Items;
  // Both calls are listed in the order made, the successful accSelect as well as the
  // accDoDefaultAction that failed after it.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Get(L"call")->Str, L"accSelect");
  EXPECT_EQ(calls[0].Get(L"flags")->Num, "3");
  EXPECT_EQ(calls[0].Get(L"on")->Str, L"1");
  EXPECT_EQ(calls[1].Get(L"result")->Str, L"DISP_E_MEMBERNOTFOUND");
}

// A target that stops answering: a command gives up after --timeout with exit 5 and names
// the call, whether the window took no messages from the start or one call hangs inside.
TEST(ToolkitAct, ATargetThatStopsAnsweringEndsTheCommandWithExit5) {
  struct Case {
    const wchar_t* Fixture;
    const wchar_t* Args;
    const char* Err;
  };
  // The first two rows let the target answer until one named call hangs, and the last two use a
  // window that is frozen as a whole. The --compare row names a file that does not exist and so
  // ends before the window matters.
  const Case cases[] = {
      {L" --sleep accSelect:2.3:20", L"--path 1/2 --select --timeout 1",
       "the target stopped answering: accSelect gave no answer within 1 s"},
      {L" --sleep get_accChildCount:2:20", L"--find 東京 --timeout 1",
       "get_accChildCount gave no answer within 1 s"},
      {L" --freeze 20", L"--compare Z:\\no\\file.json --timeout 1", "cannot be opened"},
      {L" --freeze 20", L"--path 0 --timeout 1", "the target does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::wstring(c.Fixture) + L" / " + c.Args));
    // Each case has its own fixture, because one left hanging could not serve the next.
    TFixtureProcess fixture(std::wstring(kFixturePos) + c.Fixture, WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    const TChildRun run = Accdump(L"--hwnd " + Hex(fixture.Window()) + L" " + c.Args);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    // The file is looked at before the window is; a missing one is that error, not a hang.
    EXPECT_EQ(run.Code, Has(c.Args, L"--compare") ? 65u : 5u) << run.Err;
    // Far above the 1 s timeout, so a slow start does not fail the test, yet low enough to catch a
    // command that keeps waiting for the target.
    EXPECT_LT(took.count(), 10000);
  }
}

// ---- --watch ----

// accdump --watch as a child process whose output is read as it comes.
class TWatchProcess {
public:
  // Starts the program with one pipe for each output stream and a thread to drain each. Without
  // steady reading the child would block as soon as a pipe's buffer was full, and the test,
  // waiting for more lines, would wait in vain.
  explicit TWatchProcess(const std::wstring& args) {
    // The TRUE makes the pipe handles inheritable, which the child needs for its write ends. The
    // read ends are taken out of inheritance again below, as they belong to the test alone.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    KernelHandle outWrite, errWrite;
    CreatePipe(outRead_.Out(), outWrite.Out(), &sa, 0);
    CreatePipe(errRead_.Out(), errWrite.Out(), &sa, 0);
    SetHandleInformation(outRead_.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead_.Get(), HANDLE_FLAG_INHERIT, 0);
    process_ = StartChild(L"\"" + WinePath(ACCDUMP_EXE) + L"\" " + args, nullptr, outWrite.Get(),
                          errWrite.Get());
    // The test's own copies of the write ends have to go once the child has them. ReadFile reports
    // the end of a pipe only when its last write handle is closed, so keeping one would leave the
    // reader threads, and the joins on them, waiting forever.
    outWrite.reset();
    errWrite.reset();
    out_ = std::thread([this] { Read(outRead_.Get(), outText_); });
    err_ = std::thread([this] { Read(errRead_.Get(), errText_); });
  }
  // A failed ASSERT leaves a test with the watch still running. Ending the process closes its pipe
  // ends, which lets the readers finish, and the joins must come before the thread members go:
  // destroying a joinable std::thread ends the whole program.
  ~TWatchProcess() {
    if (process_) {
      if (WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.Get(), 9);
      WaitForSingleObject(process_.Get(), 5000);
    }
    if (out_.joinable()) out_.join();
    if (err_.joinable()) err_.join();
  }

  // Waits until stdout holds n whole lines; false when they do not come in time.
  bool WaitLines(std::size_t n, DWORD ms) {
    std::unique_lock<std::mutex> lock(m_);
    // Counts line ends rather than lines, so a line of which only a part has arrived does not
    // count. The condition is checked again each time a reader adds text.
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return static_cast<std::size_t>(std::count(outText_.begin(), outText_.end(), '\n')) >= n;
    });
  }
  // Gives the process's exit code, or 0xFFFFFFFF when it did not end in time. Joining the readers
  // before returning means that a later OutLines or Err sees all of the output, not just what had
  // been read when the process ended.
  DWORD Exit(DWORD ms) {
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process_.Get(), ms) == WAIT_OBJECT_0)
      GetExitCodeProcess(process_.Get(), &code);
    if (out_.joinable()) out_.join();
    if (err_.joinable()) err_.join();
    return code;
  }
  // Returns a copy made under the lock, since the reader may still be appending.
  std::vector<std::string> OutLines() {
    std::lock_guard<std::mutex> lock(m_);
    return Lines(outText_);
  }
  std::string Err() {
    std::lock_guard<std::mutex> lock(m_);
    return errText_;
  }

private:
  void Read(HANDLE h, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    // Runs until ReadFile fails, as it does once the pipe's write end is closed and the pipe is
    // empty. The lock is taken only after data has come, so an idle pipe does not hold up
    // WaitLines or OutLines.
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(m_);
      into.append(buffer, n);
      cv_.notify_all();
    }
  }

  KernelHandle process_;
  KernelHandle outRead_, errRead_;
  // Guards both texts, which the reader threads write and the test's thread reads.
  std::mutex m_;
  std::condition_variable cv_;
  std::string outText_, errText_;
  std::thread out_, err_;
};

// The fields of a text event line: ms, event, window, object, child, then the readout.
struct TEventLine {
  // Stays at -1 when the line did not have the five leading words, which fails the test's check
  // that times never go back.
  long long Ms = -1;
  std::string Event, Object, Child, Readout;
};

// Cuts the first five words at single spaces and takes all that follows the first " | " as the
// readout, bars included. From "120 EVENT_OBJECT_FOCUS 0x00010020 OBJID_CLIENT -2 | Применить |
// push button" it takes Ms 120, Child "-2" and Readout "Применить | push button". The third word,
// the window, is passed over.
TEventLine ParseEventLine(const std::string& line) {
  TEventLine e;
  std::vector<std::string> words;
  std::size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    const std::size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (words.size() < 5) return e;
  e.Ms = std::stoll(words[0]);
  e.Event = words[1];
  e.Object = words[3];
  e.Child = words[4];
  const std::size_t bar = line.find(" | ");
  // Without a bar the readout stays empty, which the test of --no-readout relies on.
  if (bar != std::string::npos) e.Readout = line.substr(bar + 3);
  return e;
}

TEST(ToolkitWatch, EventsArePrintedInOrderWithTheReadoutsOfTheirObjects) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) + L" --watch");
  // The first line tells that the watch is up. Events raised before that might not be seen, so
  // each test here waits for it before it makes the fixture do anything.
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  EXPECT_TRUE(Has(watch.OutLines()[0], "watching: window ")) << watch.OutLines()[0];
  EXPECT_TRUE(Has(watch.OutLines()[0], "class \"DirectUIHWND\", title \"accfixture\""));
  // SendMessageW returns only after the fixture has handled the message, and its answer is the
  // number of events raised.
  EXPECT_EQ(SendMessageW(fixture.Window(), kFixtureRaiseScript, 0, 0), kFixtureScriptEvents);
  ASSERT_TRUE(watch.WaitLines(1 + kFixtureScriptEvents, 20000)) << watch.Err();
  // The target's end ends the watch: exit 4 and the count.
  PostMessageW(fixture.Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(watch.Exit(20000), 4u) << watch.Err();
  const std::vector<std::string> lines = watch.OutLines();
  // The opening line, one line for each event, and the end line.
  ASSERT_EQ(lines.size(), 2u + kFixtureScriptEvents);
  EXPECT_TRUE(Has(lines.back(), "end: the target ended after ")) << lines.back();
  EXPECT_TRUE(Has(lines.back(), "; 7 events seen, 7 printed, 0 lost")) << lines.back();

  // Readouts happen after the event, so they show the fixture as the whole script left it.
  struct Want {
    const char* Event;
    std::string Object, Child, Readout;  // the readout's start
  };
  // In the order the fixture raises them. The event 0xA001 is printed as a number for want of a
  // name, and the last row uses an object id that nothing answers to, so its readout is the reason
  // in brackets instead of a node.
  const Want want[] = {
      {"EVENT_OBJECT_FOCUS", "OBJID_CLIENT", "-2", "Применить | "},
      {"EVENT_OBJECT_FOCUS", "OBJID_CLIENT", "-10", "東京 | "},
      {"EVENT_OBJECT_SELECTION", "OBJID_CLIENT", "-10", "東京 | "},
      {"EVENT_OBJECT_NAMECHANGE", "OBJID_CLIENT", "4", "Выбран город: 東京 | "},
      {"EVENT_OBJECT_SHOW", "OBJID_CLIENT", "3", "Скрытая панель | "},
      {"0x0000A001", "OBJID_CLIENT", "0", "accfixture | "},
      {"EVENT_OBJECT_REORDER", std::to_string(kFixtureNoSuchObject), "0", "(no object: 0x"},
  };
  long long last = 0;
  for (int i = 0; i < kFixtureScriptEvents; ++i) {
    SCOPED_TRACE(lines[1 + i]);
    const TEventLine e = ParseEventLine(lines[1 + i]);
    // Equal times are allowed, as several events can fall within one millisecond; going backwards
    // is not.
    EXPECT_GE(e.Ms, last);
    last = e.Ms;
    EXPECT_EQ(e.Event, want[i].Event);
    EXPECT_EQ(e.Object, want[i].Object);
    EXPECT_EQ(e.Child, want[i].Child);
    // Only the start is compared, because role, state and rectangle follow and depend on the
    // system's language and the window's place.
    EXPECT_EQ(e.Readout.rfind(want[i].Readout, 0), 0u) << e.Readout;
  }
  const std::wstring selected = FetchPlatformText(GetStateTextW, STATE_SYSTEM_SELECTED);
  EXPECT_TRUE(Has(lines[2], " | " + Utf8(FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_LISTITEM)) +
                                " | " + Utf8(selected)))
      << lines[2];
}

// Runs the same script through a filter and a time limit. Of the seven events the two focus
// changes, the name change and 0xA001 pass; selection, show and reorder do not.
TEST(ToolkitWatch, JsonLinesFiltersAndTheEndOfItsTime) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) +
                      L" --watch --events focus,name,0xA001 --for 4 --format json");
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  EXPECT_EQ(SendMessageW(fixture.Window(), kFixtureRaiseScript, 0, 0), kFixtureScriptEvents);
  // Exit 0 is for a watch that ran its time, unlike the 4 given when the target ends. The fixture
  // still running confirms which of the two it was.
  EXPECT_EQ(watch.Exit(30000), 0u) << watch.Err();
  EXPECT_TRUE(fixture.Running());
  const std::vector<std::string> lines = watch.OutLines();
  // The opening object, the four events that pass the filter, and the end object, each a JSON
  // document on a line of its own.
  ASSERT_EQ(lines.size(), 6u);
  const TJson head = ParseStrictly(lines[0]);
  ASSERT_TRUE(head.Get(L"watching"));
  EXPECT_EQ(head.Get(L"watching")->Get(L"events")->Str, L"focus,name,0xA001");
  EXPECT_EQ(head.Get(L"watching")->Get(L"window")->Get(L"title")->Str, L"accfixture");
  struct Want {
    const wchar_t* Event;
    const char* Id;
    LONG Object, Child;
    const wchar_t* Name;
    LONG Role;
  };
  // The ids are the event constants in decimal: 0x8005 is 32773, 0x800C is 32780 and 0xA001 is
  // 40961.
  const Want want[] = {
      {L"EVENT_OBJECT_FOCUS", "32773", OBJID_CLIENT, -2, L"Применить", ROLE_SYSTEM_PUSHBUTTON},
      {L"EVENT_OBJECT_FOCUS", "32773", OBJID_CLIENT, -10, L"東京", ROLE_SYSTEM_LISTITEM},
      {L"EVENT_OBJECT_NAMECHANGE", "32780", OBJID_CLIENT, 4, L"Выбран город: 東京",
       ROLE_SYSTEM_STATUSBAR},
      {L"0x0000A001", "40961", OBJID_CLIENT, 0, L"accfixture", ROLE_SYSTEM_CLIENT},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(lines[1 + i]);
    const TJson e = ParseStrictly(lines[1 + i]);
    EXPECT_EQ(e.Get(L"event")->Str, want[i].Event);
    EXPECT_EQ(e.Get(L"event_id")->Num, want[i].Id);
    // Object ids are compared as signed numbers, so OBJID_CLIENT, 0xFFFFFFFC, has to appear as -4.
    EXPECT_EQ(e.Get(L"object_id")->Num, std::to_string(want[i].Object));
    EXPECT_EQ(e.Get(L"child_id")->Num, std::to_string(want[i].Child));
    wchar_t hwnd[24];
    // At least eight hex digits in capitals after 0x, the form in which the event gives its
    // window.
    std::swprintf(
        hwnd, 24, L"0x%08llX",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(fixture.Window())));
    EXPECT_EQ(e.Get(L"hwnd")->Str, hwnd);
    const TJson* readout = e.Get(L"readout");
    // An event that was read has a readout object and a null readout_error, so a consumer can tell
    // the outcomes apart by type.
    ASSERT_TRUE(readout && readout->Type == TJson::Object);
    EXPECT_EQ(readout->Get(L"name")->Str, want[i].Name);
    EXPECT_EQ(readout->Get(L"role")->Get(L"number")->Num, std::to_string(want[i].Role));
    EXPECT_EQ(e.Get(L"readout_error")->Type, TJson::Null);
  }
  const TJson end = ParseStrictly(lines[5]);
  ASSERT_TRUE(end.Get(L"end"));
  EXPECT_EQ(end.Get(L"end")->Get(L"reason")->Str, L"time is up");
  // Events the filter turns away are not counted as seen: the script raised seven and this says 4.
  EXPECT_EQ(end.Get(L"end")->Get(L"seen")->Num, "4");
  EXPECT_EQ(end.Get(L"end")->Get(L"printed")->Num, "4");
  EXPECT_EQ(end.Get(L"end")->Get(L"lost")->Num, "0");
}

// Below a child window shown as its client object, every path the dump prints leads to its
// node for every command, as at the top.
TEST(ToolkitPaths, PathsBelowAChildWindowLeadWhereTheDumpSaid) {
  TFixtureProcess fixture(L"--pos 40,40 --framed \"Рамка\"", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring frame = L"--hwnd " + Hex(GetAncestor(fixture.Window(), GA_ROOT));
  const TChildRun dump = InProcess(frame + L" --paths");
  ASSERT_EQ(dump.Code, 0u) << dump.Err;
  const std::string mark = " | window " + HwndText(fixture.Window()) + " \"DirectUIHWND\"";
  if (!Has(dump.Out, mark)) GTEST_SKIP() << "the platform's window objects answer here";
  EXPECT_TRUE(Has(dump.Out, "\n0/0    Панель «Настройки» | ")) << dump.Out;
  const TChildRun name = InProcess(frame + L" --path 0/0 --get name");
  EXPECT_EQ(name.Code, 0u) << name.Err;
  EXPECT_EQ(name.Out, "Панель «Настройки»\n");
  const TChildRun found = InProcess(frame + L" --find \"Панель «Настройки»\" --get path");
  EXPECT_EQ(found.Out, "0/0\n") << found.Err;
  const TChildRun window = InProcess(frame + L" --path 0 --get name");
  EXPECT_EQ(window.Out, "accfixture\n") << window.Err;
}

// An event on a window's own object names the window by class and title; where that object
// answers nothing (the platform's stand-in under Wine) its client object is read instead.
TEST(ToolkitWatch, AWindowsEventNamesItsWindowAndReadsItsClientObject) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) +
                      L" --watch --events create --for 4 --format json");
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  EXPECT_EQ(SendMessageW(fixture.Window(), kFixtureRaiseWindow, 0, 0), 1);
  EXPECT_EQ(watch.Exit(30000), 0u) << watch.Err();
  const std::vector<std::string> lines = watch.OutLines();
  ASSERT_EQ(lines.size(), 3u) << watch.Err();
  const TJson e = ParseStrictly(lines[1]);
  const auto text = [](const TJson* v) { return v ? v->Str : L"<none>"; };
  EXPECT_EQ(text(e.Get(L"object")), L"OBJID_WINDOW") << lines[1];
  const TJson* window = e.Get(L"window");
  ASSERT_NE(window, nullptr) << lines[1];
  EXPECT_EQ(text(window->Get(L"class")), L"DirectUIHWND") << lines[1];
  EXPECT_EQ(text(window->Get(L"title")), L"accfixture") << lines[1];
  const TJson* readout = e.Get(L"readout");
  ASSERT_TRUE(readout && readout->Type == TJson::Object) << lines[1];
  // The window's own object answers for itself on Windows; under Wine its client does.
  const std::wstring of = text(e.Get(L"readout_of"));
  EXPECT_TRUE(of == L"client" || of == L"object") << lines[1];
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    EXPECT_EQ(of, L"client") << lines[1];
  }
  if (of == L"client") {
    EXPECT_EQ(text(readout->Get(L"name")), L"accfixture") << lines[1];
  }

  // The text form says the same on its line.
  TWatchProcess plain(L"--hwnd " + Hex(fixture.Window()) + L" --watch --events create --for 4");
  ASSERT_TRUE(plain.WaitLines(1, 20000)) << plain.Err();
  SendMessageW(fixture.Window(), kFixtureRaiseWindow, 0, 0);
  EXPECT_EQ(plain.Exit(30000), 0u) << plain.Err();
  const std::vector<std::string> textLines = plain.OutLines();
  ASSERT_EQ(textLines.size(), 3u);
  EXPECT_NE(textLines[1].find(" OBJID_WINDOW 0 window \"DirectUIHWND\" \"accfixture\" | "),
            std::string::npos)
      << textLines[1];
}

// A target whose window thread stops answering: the readout gives up after --timeout, the
// events behind it are printed at once without readout, and once the target answers again
// so do the readouts.
TEST(ToolkitWatch, AHungTargetHoldsUpNeitherTheHookNorTheLines) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) + L" --watch --timeout 1");
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  // Much longer than the 1 s timeout, so there is ample time in which lines can be printed while
  // the target is still stuck.
  constexpr DWORD kHangMs = 6000;
  const auto start = std::chrono::steady_clock::now();
  // Posted rather than sent, because SendMessageW would hold this thread until the hang was over.
  PostMessageW(fixture.Window(), kFixtureHang, kHangMs, 1);  // raises the script, then hangs
  ASSERT_TRUE(watch.WaitLines(1 + kFixtureScriptEvents, 20000)) << watch.Err();
  const auto printed = std::chrono::steady_clock::now() - start;
  // All lines have to be there within 4 s, two seconds before the hang ends, which proves they did
  // not wait for the target.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(printed).count(), kHangMs - 2000);
  std::vector<std::string> lines = watch.OutLines();
  // Only the first event pays for the timeout. The six behind it are not tried, or the lines would
  // come one second apart.
  EXPECT_TRUE(Has(lines[1], "| (no answer to AccessibleObjectFromEvent within 1 s)")) << lines[1];
  for (int i = 2; i <= kFixtureScriptEvents; ++i)
    EXPECT_TRUE(
        Has(lines[i], "| (not read: the target has not answered the readout of an earlier event)"))
        << lines[i];
  // Once the fixture answers again, the readout left waiting finishes; then the next ones
  // are made again.
  SendMessageW(fixture.Window(), WM_NULL, 0, 0);
  Sleep(1000);
  EXPECT_EQ(SendMessageW(fixture.Window(), kFixtureRaiseScript, 0, 0), kFixtureScriptEvents);
  ASSERT_TRUE(watch.WaitLines(1 + 2 * kFixtureScriptEvents, 20000)) << watch.Err();
  PostMessageW(fixture.Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(watch.Exit(20000), 4u);
  lines = watch.OutLines();
  ASSERT_EQ(lines.size(), 2u + 2 * kFixtureScriptEvents);
  // The first event of the second round, at index 8 after the opening line and the seven of the
  // first. A real readout here shows that the watch recovered.
  EXPECT_TRUE(Has(lines[1 + kFixtureScriptEvents], "| Применить | "))
      << lines[1 + kFixtureScriptEvents];
  EXPECT_TRUE(Has(lines.back(), "14 events seen, 14 printed, 0 lost")) << lines.back();
}

// Raises 2000 events in one go to check that none is dropped between the hook and the output when
// they come faster than they can be printed.
TEST(ToolkitWatch, ABurstWithoutReadoutIsPrintedWhole) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) + L" --watch --no-readout --events name");
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  EXPECT_TRUE(Has(watch.OutLines()[0], "events: name; readout: off"));
  constexpr int kBurst = 2000;
  EXPECT_EQ(SendMessageW(fixture.Window(), kFixtureRaiseBurst, kBurst, 0), kBurst);
  ASSERT_TRUE(watch.WaitLines(1 + kBurst, 30000)) << watch.Err();
  PostMessageW(fixture.Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(watch.Exit(20000), 4u);
  const std::vector<std::string> lines = watch.OutLines();
  ASSERT_EQ(lines.size(), 2u + kBurst);
  for (int i = 1; i <= kBurst; ++i) {
    const TEventLine e = ParseEventLine(lines[i]);
    // ASSERT stops at the first wrong line, where EXPECT could report the same fault 2000 times.
    ASSERT_EQ(e.Event, "EVENT_OBJECT_NAMECHANGE") << lines[i];
    ASSERT_EQ(e.Readout, "") << lines[i];
  }
  EXPECT_TRUE(Has(lines.back(), "2000 events seen, 2000 printed, 0 lost")) << lines.back();
}

TEST(ToolkitWatch, BadWatchArguments) {
  struct Case {
    const wchar_t* Args;
    const char* Err;
  };
  const Case cases[] = {
      {L"--class DirectUIHWND --watch --events focus,nonsense", "--events: no event \"nonsense\""},
      {L"--class DirectUIHWND --watch --for 0", "--for takes a number of seconds above 0"},
      {L"--class DirectUIHWND --events focus", "--events goes with --watch, not with a dump"},
      {L"--class DirectUIHWND --watch --path 0", "--path does not go with --watch"},
      {L"--class DirectUIHWND --watch --do --path 0",
       "--do and --watch are two commands: give one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(c.Args);
    EXPECT_EQ(run.Code, 64u);
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
  }
  const TChildRun help = InProcess(L"--watch --help");
  EXPECT_EQ(help.Code, 0u);
  EXPECT_TRUE(Has(help.Out, "usage: accdump WINDOW --watch")) << help.Out;
}

// ---- --compare ----

std::wstring WriteTemp(const wchar_t* stem, const std::string& bytes) {
  const std::wstring path = TempFile(stem);
  const FileHandle f(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return path;
}

// Changes only the first occurrence. A pattern that is not found fails the test, since a case
// would otherwise run on an unedited dump and prove nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The UTF-8 text in UTF-16, with its byte-order mark where asked: what PowerShell 5.1's
// "accdump ... > file" writes.
std::string InUtf16(const std::string& utf8, bool bigEndian, bool mark = true) {
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (wchar_t c : Utf16(utf8)) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// Moves every rectangle and the client area of a dump by dx, dy: the same window elsewhere.
std::string Moved(const std::string& dump, int dx, int dy) {
  std::string out;
  std::size_t i = 0;
  // Each round copies the text up to a "left" number, writes it shifted, copies on to the "top"
  // number after it and does the same there. With 37 and -12, "left\": 100, \"top\": 50" becomes
  // 137 and 38. Widths and heights are copied untouched.
  for (std::size_t at; (at = dump.find("\"left\": ", i)) != std::string::npos;) {
    const std::size_t num = at + 8;
    const std::size_t comma = dump.find(',', num);
    const std::size_t top = dump.find("\"top\": ", comma) + 7;
    const std::size_t end = dump.find(',', top);
    out += dump.substr(i, num - i) + std::to_string(std::stol(dump.substr(num, comma - num)) + dx) +
           dump.substr(comma, top - comma) +
           std::to_string(std::stol(dump.substr(top, end - top)) + dy);
    // Continues at the comma behind the top number, so the next search cannot find the same
    // rectangle again.
    i = end;
  }
  return out + dump.substr(i);
}

TEST(ToolkitCompare, EachKindOfDifferenceByPath) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const TChildRun dump = InProcess(w + L" --format json");
  ASSERT_EQ(dump.Code, 0u);
  const std::string base = dump.Out;
  const std::string last = "\n  ],\n  \"complete\": true";
  const std::string extra =
      ",\n    {\"path\": \"4\", \"name\": \"Лишний\", \"role\": null, \"state\": null, "
      "\"default_action\": null, \"child_id\": 0, \"rect\": null, \"children\": [{\"name\": \"\", "
      "\"role\": null, \"state\": null, \"default_action\": null, \"child_id\": 0, \"rect\": null, "
      "\"children\": []}]}";
  struct Case {
    const char* What;
    std::string File;
    const wchar_t* Options;
    DWORD Code;
    std::vector<std::string> Lines;  // the whole text output
  };
  const Case cases[] = {
      {"the same", base, L"", 0, {"equal: 17 nodes compared"}},
      {"a renamed node",
       Replace(base, "\"name\": \"Москва\"", "\"name\": \"Moskva\""),
       L"",
       6,
       {"changed 1/0 Москва: name \"Moskva\" -> \"Москва\"",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a role by number",
       Replace(base, "\"number\": 20, \"id\": \"grouping\"}",
               "\"number\": 21, \"id\": \"grouping\"}"),
       L"",
       6,
       {"changed 0/1 |Пустое имя|: role \"" +
            Utf8(FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_GROUPING)) + "\" (21) -> \"" +
            Utf8(FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_GROUPING)) + "\" (20)",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a state",
       Replace(base,
               "{\"text\": \"" + Utf8(FetchPlatformText(GetStateTextW, STATE_SYSTEM_INVISIBLE)) +
                   "\", \"number\": 32768}",
               "{\"text\": \"" + Utf8(FetchPlatformText(GetStateTextW, 0)) + "\", \"number\": 0}"),
       L"",
       6,
       {"changed 2 Скрытая панель: state \"" + Utf8(FetchPlatformText(GetStateTextW, 0)) +
            "\" (0) -> \"" + Utf8(FetchPlatformText(GetStateTextW, STATE_SYSTEM_INVISIBLE)) +
            "\" (32768)",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a default action and a child id",
       Replace(Replace(base, "\"default_action\": \"Нажать\"", "\"default_action\": \"Открыть\""),
               "\"child_id\": 2,", "\"child_id\": 7,"),
       L"",
       6,
       {"changed 0/0 Применить: default_action \"Открыть\" -> \"Нажать\"",
        "changed 1/1 東京: child_id 7 -> 2", "different: 0 added, 0 removed, 2 changed"}},
      {"a state's text in another language: compared by its number",
       Replace(base,
               "{\"text\": \"" + Utf8(FetchPlatformText(GetStateTextW, STATE_SYSTEM_INVISIBLE)) +
                   "\", \"number\": 32768}",
               "{\"text\": \"скрыт\", \"number\": 32768}"),
       L"",
       0,
       {"equal: 17 nodes compared"}},
      {"the flags, which repeat the state, are not compared",
       Replace(base, "\"flags\": [\"focusable\"]", "\"flags\": []"),
       L"",
       0,
       {"equal: 17 nodes compared"}},
      {"a value that failed earlier",
       Replace(base, "\"Нажать\",\n          \"value\": null,",
               "\"Нажать\",\n          \"value\": null,\n          \"value_error\": "
               "\"0x80004001 E_NOTIMPL\","),
       L"",
       6,
       {"changed 0/0 Применить: value error 0x80004001 E_NOTIMPL -> none",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a dump made before help texts were recorded",
       Replace(base, "\"help\": null,", ""),
       L"",
       0,
       {"equal: 17 nodes compared"}},
      {"a node the earlier dump lacks",
       Replace(base, last, extra + last),
       L"",
       6,
       {"removed 4 Лишний (and 1 node below)", "different: 0 added, 1 removed, 0 changed"}},
      {"the same window moved: rectangles count from its client area",
       Moved(base, 37, -12),
       L" --compare-location",
       0,
       {"equal: 17 nodes compared"}},
      {"one rectangle",
       Replace(base, "\"width\": 160", "\"width\": 161"),
       L" --compare-location",
       6,
       {"changed 1 Список городов: rect 310,10 161x240 -> 310,10 160x240",
        "different: 0 added, 0 removed, 1 changed"}},
      {"one rectangle, not compared",
       Replace(base, "\"width\": 160", "\"width\": 161"),
       L"",
       0,
       {"equal: 17 nodes compared"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring file = WriteTemp(L"toolkit-compare-", c.File);
    const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"" + c.Options);
    DeleteFileW(file.c_str());
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_EQ(Lines(run.Out), c.Lines) << run.Out;
  }

  // JSON form, read strictly: a node removed from the file shows as added, with its subtree.
  std::string cut = base;
  const std::size_t from = cut.find(",\n    {\n      \"path\": \"1\",");
  const std::size_t to = cut.find(",\n    {\n      \"path\": \"2\",");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  cut.erase(from, to - from);
  cut = Replace(Replace(cut, "\"path\": \"2\"", "\"path\": \"1\""), "\"path\": \"3\"",
                "\"path\": \"2\"");
  const std::wstring file = WriteTemp(L"toolkit-compare-", cut);
  const TChildRun run = InProcess(w + L" --compare \"" + file + L"\" --format json");
  DeleteFileW(file.c_str());
  EXPECT_EQ(run.Code, 6u) << run.Err;
  const TJson doc = ParseStrictly(run.Out);
  EXPECT_FALSE(doc.Get(L"equal")->B);
  // Every field a difference can name is in the list of what was compared.
  std::vector<std::wstring> compared;
  for (const TJson& f : doc.Get(L"compared")->Items) compared.push_back(f.Str);
  for (const wchar_t* field : {L"name", L"role", L"value", L"description", L"shortcut"})
    EXPECT_NE(std::find(compared.begin(), compared.end(), field), compared.end()) << field;
  EXPECT_EQ(std::find(compared.begin(), compared.end(), L"rect"), compared.end());
  EXPECT_EQ(doc.Get(L"added")->Num, "7");
  EXPECT_EQ(doc.Get(L"removed")->Num, "0");
  EXPECT_EQ(doc.Get(L"changed")->Num, "2");
  const std::vector<TJson>& diffs = doc.Get(L"differences")->Items;
  ASSERT_EQ(diffs.size(), 9u);
  // By path: position 1 held the hidden panel in the file and holds the list now, whose
  // elements are new below it; position 2 the status bar, now the hidden panel; 3 is new.
  const wchar_t* kinds[] = {L"changed", L"added", L"added",   L"added", L"added",
                            L"added",   L"added", L"changed", L"added"};
  const wchar_t* paths[] = {L"1", L"1/0", L"1/1", L"1/2", L"1/3", L"1/4", L"1/5", L"2", L"3"};
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    EXPECT_EQ(diffs[i].Get(L"kind")->Str, kinds[i]);
    EXPECT_EQ(diffs[i].Get(L"path")->Str, paths[i]);
  }
  const TJson& name = diffs[0].Get(L"fields")->Items[0];
  EXPECT_EQ(name.Get(L"field")->Str, L"name");
  EXPECT_EQ(name.Get(L"old")->Str, L"Скрытая панель");
  EXPECT_EQ(name.Get(L"new")->Str, L"Список городов");
  EXPECT_EQ(diffs[8].Get(L"name")->Str, L"Строка состояния");
  EXPECT_EQ(diffs[8].Get(L"nodes")->Num, "1");
}

// A dump saved in UTF-8 with its byte-order mark or in UTF-16 (as PowerShell 5.1's ">" saves
// it) is read as the dump it is: equal, or different where it differs.
TEST(ToolkitCompare, AFileInUtf8OrUtf16WithItsMarkIsRead) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const std::string base = InProcess(w + L" --format json").Out;
  ASSERT_FALSE(base.empty());
  const std::string renamed = Replace(base, "\"name\": \"Москва\"", "\"name\": \"Moskva\"");
  struct Case {
    const char* What;
    std::string File;
    DWORD Code;
    std::string Last;  // the output's last line
  };
  const Case cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + base, 0, "equal: 17 nodes compared"},
      {"UTF-16LE", InUtf16(base, false), 0, "equal: 17 nodes compared"},
      {"UTF-16BE", InUtf16(base, true), 0, "equal: 17 nodes compared"},
      {"UTF-16LE, one name changed", InUtf16(renamed, false), 6,
       "different: 0 added, 0 removed, 1 changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring file = WriteTemp(L"toolkit-utf-", c.File);
    const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"");
    DeleteFileW(file.c_str());
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    ASSERT_FALSE(Lines(run.Out).empty());
    EXPECT_EQ(Lines(run.Out).back(), c.Last) << run.Out;
  }
}

TEST(ToolkitCompare, AFileThatIsNoWholeDumpIsRefused) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const std::string base = InProcess(w + L" --format json").Out;
  ASSERT_FALSE(base.empty());
  struct Case {
    const char* What;
    std::string File;
    const char* Err;
  };
  const Case cases[] = {
      {"truncated", base.substr(0, base.size() / 2),
       "truncated: the file ends inside the JSON document, at byte "},
      {"empty", "", "the file is empty"},
      {"not JSON", "window: class \"DirectUIHWND\"\n",
       "not a JSON document (invalid literal at byte 0)"},
      {"bad UTF-8", Replace(base, "Москва", "\xC3\x28"), "is not UTF-8: byte 0xC3 at byte "},
      {"JSON of another kind", "{\"children\": []}", "not an accdump JSON dump"},
      {"an incomplete dump", Replace(base, "\"complete\": true", "\"complete\": false"),
       "the dump is incomplete; compare with a whole one"},
      {"a node without its name", Replace(base, "\"name\": \"Москва\",", ""),
       "node 1/0: no \"name\" text"},
      {"a path that disagrees", Replace(base, "\"path\": \"1/2\"", "\"path\": \"1/9\""),
       "node 1/2: its \"path\" says \"1/9\""},
      {"a rectangle of text", Replace(base, "\"width\": 160", "\"width\": \"160\""),
       "node 1: \"rect\" is not {\"left\", \"top\", \"width\", \"height\"}"},
      {"nested past any dump", std::string(3000, '[') + std::string(3000, ']'), "nesting too deep"},
      {"a number out of range", Replace(base, "\"child_id\": 2,", "\"child_id\": 1e400,"),
       "not a JSON document (a number out of range (1e400) at byte "},
      {"a child id past 32 bits", Replace(base, "\"child_id\": 2,", "\"child_id\": 4294967298,"),
       "node 1/1: no \"child_id\" number"},
      {"UTF-16 without its mark", InUtf16(base, false, false),
       "looks like UTF-16LE without a byte-order mark"},
      {"UTF-32", std::string("\xFF\xFE\0\0", 4) + InUtf16(base, false, false),
       "is in UTF-32LE (by its byte-order mark)"},
      {"UTF-16 with a lone surrogate unit", InUtf16(base, false) + std::string("\x00\xD8", 2),
       "is not valid UTF-16: a lone surrogate at byte "},
      {"a code page of 8 bits", Replace(base, "Москва", "\xCC\xEE\xF1\xEA\xE2\xE0"),
       "is not UTF-8: byte 0xCC at byte "},
      {"a text dump", "window: class \"DirectUIHWND\", title \"accfixture\"\n",
       "--compare takes one of --format json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring file = WriteTemp(L"toolkit-bad-", c.File);
    const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"");
    DeleteFileW(file.c_str());
    EXPECT_EQ(run.Code, 65u) << run.Err;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  const TChildRun missing = InProcess(w + L" --compare Z:\\no\\such\\dump.json");
  EXPECT_EQ(missing.Code, 65u);
  EXPECT_TRUE(Has(missing.Err, "dump.json: cannot be opened")) << missing.Err;
  // A dump from before the window's client area was recorded compares, but not by location.
  const std::string old = Replace(base, ", \"client\": {", ", \"clientx\": {");
  const std::wstring file = WriteTemp(L"toolkit-old-", old);
  EXPECT_EQ(InProcess(w + L" --compare \"" + file + L"\"").Code, 0u);
  const TChildRun location = InProcess(w + L" --compare \"" + file + L"\" --compare-location");
  DeleteFileW(file.c_str());
  EXPECT_EQ(location.Code, 65u);
  EXPECT_TRUE(Has(location.Err, "which --compare-location needs")) << location.Err;
}

}  // namespace

namespace {

// ---- --wait ----

// A target that starts late: the command waits for its window (and then its node), and
// goes on as if it had been there; one that never starts gives exit 2 once the time is up.
TEST(ToolkitWait, ATargetStartedLateIsWaitedForAndOneThatNeverStartsGivesExit2) {
  const std::wstring window = L"--class DirectUIHWND --title \"accdump wait test\"";
  struct Case {
    const wchar_t* Args;
    // The value 1 is special too: the fixture is started before the command. Larger values are a
    // delay in milliseconds, after which a second thread starts it.
    DWORD StartAfterMs;  // 0: never
    DWORD Code;
    const char* Out;
    const char* Err;
    // The lower bound shows that the command really waited, the upper one that it went on when the
    // window came instead of using up its 30 seconds.
    long long AtLeastMs, AtMostMs;
  };
  const Case cases[] = {
      {L" --wait 30 --find 東京", 2000, 0, "1/1  東京 | ", "", 2000, 25000},
      {L" --wait 30 --path 1/3 --paths", 2000, 0, "1/3  Нота 𝄞 | ", "", 2000, 25000},
      {L" --wait 30", 2000, 0, "window: class \"DirectUIHWND\", title \"\"", "", 2000, 25000},
      {L" --wait 2", 0, 2, "",
       "no window of class \"DirectUIHWND\" that is or is inside a window titled \"accdump wait "
       "test\"",
       2000, 8000},
      // The window is there at once; the node never comes.
      {L" --wait 2 --find Нигде", 1, 2, "", "no node named \"Нигде\"", 2000, 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    // Lives for one case only, so the next begins without a window of this title. The late thread
    // fills it by reference, which is why it is declared before the thread.
    std::unique_ptr<TFixtureProcess> fixture;
    if (c.StartAfterMs == 1)
      fixture = std::make_unique<TFixtureProcess>(
          std::wstring(kFixturePos) + L" --framed \"accdump wait test\"", WinePath(ACCFIXTURE_DIR));
    std::thread late;
    if (c.StartAfterMs > 1)
      late = std::thread([&fixture, &c] {
        Sleep(c.StartAfterMs);
        fixture = std::make_unique<TFixtureProcess>(
            std::wstring(kFixturePos) + L" --framed \"accdump wait test\"",
            WinePath(ACCFIXTURE_DIR));
      });
    const auto start = std::chrono::steady_clock::now();
    const TChildRun run = Accdump(window + c.Args);
    const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    // Has to come before the end of this round: the thread writes to fixture and reads c, and
    // destroying it unjoined would end the test program.
    if (late.joinable()) late.join();
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_TRUE(Has(run.Out, c.Out)) << run.Out;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    EXPECT_GE(took, c.AtLeastMs);
    EXPECT_LE(took, c.AtMostMs);
  }
}

// ---- the arguments ----

TEST(ToolkitArguments, EachMistakeIsOneLineAndNoOptionComesTwice) {
  struct Case {
    const wchar_t* Args;
    DWORD Code;
    const char* Err;  // the first line of stderr, whole
  };
  const Case cases[] = {
      {L"--help bogus", 64,
       "accdump: --help takes a command (dump, find, do, select, set-value, get, watch, compare, "
       "check, rules) or an option's name, not \"bogus\""},
      {L"--class A --class B", 64, "accdump: --class is given twice; each option comes once"},
      {L"--class A --find x --find=y", 64,
       "accdump: --find is given twice; each option comes once"},
      {L"--class DirectUIHWND --watch --events bogus", 64, nullptr},
      {L"--class A --wait soon", 64,
       "accdump: --wait takes seconds to wait for the window, not \"soon\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(c.Args);
    EXPECT_EQ(run.Code, c.Code);
    const std::vector<std::string> lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 2u) << run.Err;
    if (c.Err) {
      EXPECT_EQ(lines[0], c.Err);
    }
    EXPECT_EQ(lines[1], "try accdump --help");
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_EQ(InProcess(L"--help watch").Code, 0u);

  // An empty title names a window one can see, never one of the system's hidden ones.
  const TChildRun untitled = InProcess(L"--title \"\" --depth 0 --format json");
  if (untitled.Code != 2) {
    const TJson doc = ParseStrictly(untitled.Out);
    const HWND found = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(
        std::stoull(Utf8(doc.Get(L"window")->Get(L"hwnd")->Str), nullptr, 16)));
    EXPECT_TRUE(IsWindowVisible(found)) << untitled.Out;
  }
}

// A file that cannot be opened gets the system's reason; a file of another window, a
// warning before the differences.
TEST(ToolkitCompare, TheFileIsNamedWithTheSystemsReasonAndItsWindowChecked) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const TChildRun missing = InProcess(w + L" --compare Z:\\no\\such\\dump.json");
  EXPECT_EQ(missing.Code, 65u);
  EXPECT_EQ(Lines(missing.Err).size(), 1u) << missing.Err;
  // The reason's wording depends on the system's language, so any text is taken, but the number is
  // fixed: 3 is ERROR_PATH_NOT_FOUND, as the directory does not exist either.
  EXPECT_TRUE(std::regex_search(missing.Err,
                                std::regex("dump.json: cannot be opened: .+ \\(error 3\\)\n$")))
      << missing.Err;

  const std::string base = InProcess(w + L" --format json").Out;
  const std::string other =
      Replace(base, "\"title\": \"accfixture\"", "\"title\": \"another program\"");
  const std::wstring file = WriteTemp(L"toolkit-window-", other);
  const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"");
  DeleteFileW(file.c_str());
  // Another title alone gives a warning on stderr and no difference, since only the nodes are
  // compared, so the exit code stays 0.
  EXPECT_EQ(run.Code, 0u) << run.Err;
  EXPECT_TRUE(Has(run.Err,
                  "is a dump of the window of class \"DirectUIHWND\", title \"another "
                  "program\", not of this one (class \"DirectUIHWND\", title "
                  "\"accfixture\")"))
      << run.Err;
  const std::wstring same = WriteTemp(L"toolkit-window-", base);
  // The unedited dump has to leave stderr empty, which shows that the warning above came from the
  // title.
  EXPECT_EQ(InProcess(w + L" --compare \"" + same + L"\"").Err, "");
  DeleteFileW(same.c_str());
}

}  // namespace

// ---- the properties beyond the readout's four ----

// Each property's three outcomes kept apart, cross-process: an answer is shown (text column,
// JSON text, --get), none and an empty text are null, a failure is null with its HRESULT
// beside it and --get's "error" text.
TEST(ToolkitProps, EachPropertyKeepsAnswerNoneAndFailureApart) {
  struct Outcome {
    const wchar_t* Answer;  // accfixture's --answer form
    bool Shown;             // JSON has the text
    const char* Error;      // JSON's "KEY_error", or null
    const char* Get;        // --get's line
  };
  // An empty text and no text end up alike, null in JSON and an empty line from --get. Only a
  // failure is told apart, by its HRESULT.
  const Outcome outcomes[] = {
      {L"ok=Текст «ответа»", true, nullptr, "Текст «ответа»"},
      {L"empty", false, nullptr, ""},
      {L"none", false, nullptr, ""},
      {L"0x80004001", false, "0x80004001 E_NOTIMPL", "error 0x80004001 E_NOTIMPL"},
  };
  struct Member {
    const wchar_t* Call;
    const wchar_t* Key;
    const char* Column;  // the text form's column, or null for none
  };
  const Member members[] = {
      {L"get_accValue", L"value", "value"},
      {L"get_accDescription", L"description", "description"},
      {L"get_accHelp", L"help", nullptr},
      {L"get_accKeyboardShortcut", L"shortcut", "shortcut"},
  };
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(Utf8(o.Answer));
    std::wstring args = kFixturePos;
    // All four of "Применить" (path 0/0) answer alike; the element "東京" (1/1) too, asked
    // of its parent by its id.
    for (const Member& m : members)
      for (const wchar_t* node : {L"1.1", L"2.2"})
        args += std::wstring(L" --answer \"") + m.Call + L":" + node + L":" + o.Answer + L"\"";
    TFixtureProcess fixture(args, WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const std::wstring w = L"--hwnd " + Hex(fixture.Window());
    const TChildRun json = InProcess(w + L" --format json");
    ASSERT_EQ(json.Code, 0u) << json.Err;
    const TJson doc = ParseStrictly(json.Out);
    const TJson& top = *doc.Get(L"children");
    // The same two nodes, taken from the JSON by index: child 0 of the first top-level node and
    // child 1 of the second.
    for (const TJson* node : {&top.Items.at(0).Get(L"children")->Items.at(0),
                              &top.Items.at(1).Get(L"children")->Items.at(1)}) {
      SCOPED_TRACE(Utf8(node->Get(L"name")->Str));
      for (const Member& m : members) {
        SCOPED_TRACE(Utf8(m.Key));
        const TJson* v = node->Get(m.Key);
        ASSERT_NE(v, nullptr);
        if (o.Shown)
          EXPECT_EQ(Utf8(v->Str), o.Get);
        else
          EXPECT_EQ(v->Type, TJson::Null);
        // The "_error" key exists only after a failure; in the other cases it is left out
        // altogether, not set to null.
        const TJson* e = node->Get(std::wstring(m.Key) + L"_error");
        if (o.Error) {
          ASSERT_NE(e, nullptr);
          EXPECT_EQ(Utf8(e->Str), o.Error);
        } else {
          EXPECT_EQ(e, nullptr);
        }
      }
    }
    const std::vector<std::string> lines = Lines(InProcess(w + L" --paths").Out);
    // Behind the window's header, the client object and node 0. The check below guards against
    // that order changing.
    const std::string line = lines.at(3);  // 0/0
    ASSERT_EQ(line.rfind("0/0  ", 0), 0u) << line;
    for (const Member& m : members) {
      if (!m.Column) continue;
      const std::string column = std::string(" | ") + m.Column + ": ";
      // The text form shows a column only when there is a text, so neither an empty answer nor a
      // failure adds one.
      EXPECT_EQ(line.find(column) != std::string::npos, o.Shown) << line;
    }
    for (const Member& m : members) {
      const TChildRun get = InProcess(w + L" --path 1/1 --get " + m.Key);
      // A property that fails is still an answer about a node that was found, so --get prints the
      // error as its line and exits 0.
      EXPECT_EQ(get.Code, 0u) << get.Err;
      EXPECT_EQ(get.Out, std::string(o.Get) + "\n");
    }
  }
}

// Names that do not change with the system's language: the role's id and the state flags
// in JSON and --get, taken by --find-role and --find-state; --get prints one line of the
// node found, exit 2 where there is none.
TEST(ToolkitProps, StateAndRoleNamesAndGet) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const TJson doc = ParseStrictly(InProcess(w + L" --format json").Out);
  const TJson& apply = doc.Get(L"children")->Items.at(0).Get(L"children")->Items.at(0);
  EXPECT_EQ(apply.Get(L"role")->Get(L"id")->Str, L"push_button");
  ASSERT_EQ(apply.Get(L"flags")->Items.size(), 1u);
  EXPECT_EQ(apply.Get(L"flags")->Items[0].Str, L"focusable");
  EXPECT_EQ(doc.Get(L"root")->Get(L"role")->Get(L"id")->Str, L"client");

  struct Case {
    std::wstring Args;
    DWORD Code;
    std::string Out;
  };
  const Case cases[] = {
      {L"--path 0/0 --get flags", 0, "focusable\n"},
      {L"--path 0/0 --get name", 0, "Применить\n"},
      {L"--path 0/0 --get default_action", 0, "Нажать\n"},
      {L"--path 0/0 --get rect", 0, ""},  // screen pixels: checked below by its form
      {L"--path 2 --get flags", 0, "invisible\n"},
      {L"--find Применить --get path", 0, "0/0\n"},
      {L"--find-role pushbutton --find-state focusable --find Применить --get child_id", 0, "0\n"},
      // None is an empty line, a failure its result; the keys are the JSON's, no others.
      {L"--path 0 --get default_action", 0, "\n"},  // S_FALSE
      {L"--path 0/1 --get name", 0, "\n"},          // an empty name
      {L"--path 0/2 --get name", 0, "\n"},          // S_FALSE
      {L"--path 0/4 --get name", 0, "error 0x80004005 E_FAIL\n"},
      {L"--path 0/0 --get action", 64, ""},
      {L"--path 1/1 --get childId", 64, ""},
      // JSON: the dump's one value under the key.
      {L"--path 0/0 --get default_action --format json", 0, "\"Нажать\"\n"},
      {L"--path 0/0 --get flags --format json", 0, "[\"focusable\"]\n"},
      {L"--path 1/1 --get child_id --format json", 0, "2\n"},
      {L"--path 0/0 --get path --format json", 0, "\"0/0\"\n"},
      {L"--path 0 --get value --format json", 0, "null\n"},
      {L"--path 0/4 --get name --format json", 0, "{\"error\": \"0x80004005 E_FAIL\"}\n"},
      // A role's number is decimal, as the dump prints it: 0x2B is no number but a text.
      {L"--find-role 43 --find Применить --get path", 0, "0/0\n"},
      {L"--find-role 0x2B --find Применить --get path", 2, ""},
      {L"--find-role 053 --find Применить --get path", 2, ""},
      {L"--path 9 --get name", 2, ""},
      {L"--find Нет-такого --get name", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(w + L" " + c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    if (c.Args.find(L"rect") != std::wstring::npos)
      EXPECT_TRUE(std::regex_match(run.Out, std::regex("-?[0-9]+,-?[0-9]+ 130x30\n"))) << run.Out;
    else
      EXPECT_EQ(run.Out, c.Out);
  }
  // Both push buttons by the role's id and a state name, in any case and with or without
  // the underscores; an unknown name is an argument error.
  const TChildRun both = InProcess(w + L" --find-role PUSH_BUTTON --find-state Focusable");
  EXPECT_EQ(both.Code, 0u) << both.Err;
  EXPECT_EQ(Lines(both.Out).size(), 2u) << both.Out;
  EXPECT_EQ(InProcess(w + L" --find-state focussed").Code, 64u);
  EXPECT_EQ(InProcess(w + L" --path 0/0 --get colour").Code, 64u);
}

// --set-value puts the text through put_accValue and exits 1 with the HRESULT where it
// fails; --find-value finds the node by it, and --compare catches the value that changed.
TEST(ToolkitProps, SetFindAndCompareAValue) {
  {
    TFixtureProcess fixture(
        std::wstring(kFixturePos) + L" --answer \"put_accValue:1.1:0x80004001\"",
        WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const TChildRun run =
        InProcess(L"--hwnd " + Hex(fixture.Window()) + L" --path 0/0 --set-value x");
    EXPECT_EQ(run.Code, 1u);
    EXPECT_NE(run.Err.find("put_accValue"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("0x80004001 E_NOTIMPL"), std::string::npos) << run.Err;
  }
  auto withValue = [](const wchar_t* value) {
    return std::wstring(kFixturePos) + L" --answer \"get_accValue:1.1:ok=" + value + L"\"" +
           L" --answer \"put_accValue:1.1:ok=\"";
  };
  std::string earlier;
  {
    TFixtureProcess fixture(withValue(L"Иванов"), WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const std::wstring w = L"--hwnd " + Hex(fixture.Window());
    const TChildRun found = InProcess(w + L" --find-value Иванов");
    EXPECT_EQ(found.Code, 0u) << found.Err;
    ASSERT_EQ(Lines(found.Out).size(), 1u) << found.Out;
    EXPECT_EQ(found.Out.rfind("0/0  Применить | ", 0), 0u) << found.Out;
    EXPECT_NE(found.Out.find(" | value: Иванов"), std::string::npos) << found.Out;
    EXPECT_EQ(InProcess(w + L" --find-value Петров").Code, 2u);
    earlier = InProcess(w + L" --format json").Out;
    const TChildRun set = InProcess(w + L" --path 0/0 --set-value Петров");
    EXPECT_EQ(set.Code, 0u) << set.Err;
    EXPECT_NE(set.Out.find("put_accValue(0, \"Петров\") on 0/0: 0x00000000 S_OK"),
              std::string::npos)
        << set.Out;
    // The fixture keeps what was put.
    EXPECT_EQ(InProcess(w + L" --path 0/0 --get value").Out, "Петров\n");
  }
  TFixtureProcess fixture(withValue(L"Петров"), WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring file = WriteTemp(L"toolkit-value-", earlier);
  const TChildRun run =
      InProcess(L"--hwnd " + Hex(fixture.Window()) + L" --compare \"" + file + L"\"");
  DeleteFileW(file.c_str());
  EXPECT_NE(run.Code, 0u);
  EXPECT_EQ(Lines(run.Out), std::vector<std::string>({
                                "changed 0/0 Применить: value \"Иванов\" -> \"Петров\"",
                                "different: 0 added, 0 removed, 1 changed",
                            }));
}
