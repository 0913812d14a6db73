// --watch over the events the fixture raises on request: readouts, filters, a hung target,
// the end line, JSON lines read strictly, a window's own events, and its bad arguments.
#include "toolkit.h"

namespace {

// accdump --watch as a child process whose output is read as it comes.
class TWatchProcess {
public:
  explicit TWatchProcess(const std::wstring& args) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    KernelHandle outWrite, errWrite;
    CreatePipe(outRead_.Out(), outWrite.Out(), &sa, 0);
    CreatePipe(errRead_.Out(), errWrite.Out(), &sa, 0);
    SetHandleInformation(outRead_.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead_.Get(), HANDLE_FLAG_INHERIT, 0);
    process_ = StartChild(L"\"" + WinePath(ACCDUMP_EXE) + L"\" " + args, nullptr, outWrite.Get(),
                          errWrite.Get());
    outWrite.reset();
    errWrite.reset();
    out_ = std::thread([this] { Read(outRead_.Get(), outText_); });
    err_ = std::thread([this] { Read(errRead_.Get(), errText_); });
  }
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
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return static_cast<std::size_t>(std::count(outText_.begin(), outText_.end(), '\n')) >= n;
    });
  }
  DWORD Exit(DWORD ms) {
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process_.Get(), ms) == WAIT_OBJECT_0)
      GetExitCodeProcess(process_.Get(), &code);
    if (out_.joinable()) out_.join();
    if (err_.joinable()) err_.join();
    return code;
  }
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
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(m_);
      into.append(buffer, n);
      cv_.notify_all();
    }
  }

  KernelHandle process_;
  KernelHandle outRead_, errRead_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string outText_, errText_;
  std::thread out_, err_;
};

// The fields of a text event line: ms, event, window, object, child, then the readout.
struct TEventLine {
  long long Ms = -1;
  std::string Event, Object, Child, Readout;
};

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
  if (bar != std::string::npos) e.Readout = line.substr(bar + 3);
  return e;
}

TEST(Watch, EventsArePrintedInOrderWithTheReadoutsOfTheirObjects) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) + L" --watch");
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  EXPECT_TRUE(Has(watch.OutLines()[0], "watching: window ")) << watch.OutLines()[0];
  EXPECT_TRUE(Has(watch.OutLines()[0], "class \"DirectUIHWND\", title \"accfixture\""));
  EXPECT_EQ(SendMessageW(fixture.Window(), kFixtureRaiseScript, 0, 0), kFixtureScriptEvents);
  ASSERT_TRUE(watch.WaitLines(1 + kFixtureScriptEvents, 20000)) << watch.Err();
  // The target's end ends the watch: exit 4 and the count.
  PostMessageW(fixture.Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(watch.Exit(20000), 4u) << watch.Err();
  const std::vector<std::string> lines = watch.OutLines();
  ASSERT_EQ(lines.size(), 2u + kFixtureScriptEvents);
  EXPECT_TRUE(Has(lines.back(), "end: the target ended after ")) << lines.back();
  EXPECT_TRUE(Has(lines.back(), "; 7 events seen, 7 printed, 0 lost")) << lines.back();

  // Readouts happen after the event, so they show the fixture as the whole script left it.
  struct Want {
    const char* Event;
    std::string Object, Child, Readout;  // the readout's start
  };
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
    EXPECT_GE(e.Ms, last);
    last = e.Ms;
    EXPECT_EQ(e.Event, want[i].Event);
    EXPECT_EQ(e.Object, want[i].Object);
    EXPECT_EQ(e.Child, want[i].Child);
    EXPECT_EQ(e.Readout.rfind(want[i].Readout, 0), 0u) << e.Readout;
  }
  const std::wstring selected = FetchPlatformText(GetStateTextW, STATE_SYSTEM_SELECTED);
  EXPECT_TRUE(Has(lines[2], " | " + Utf8(FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_LISTITEM)) +
                                " | " + Utf8(selected)))
      << lines[2];
}

TEST(Watch, JsonLinesFiltersAndTheEndOfItsTime) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) +
                      L" --watch --events focus,name,0xA001 --for 4 --format json");
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  EXPECT_EQ(SendMessageW(fixture.Window(), kFixtureRaiseScript, 0, 0), kFixtureScriptEvents);
  EXPECT_EQ(watch.Exit(30000), 0u) << watch.Err();
  EXPECT_TRUE(fixture.Running());
  const std::vector<std::string> lines = watch.OutLines();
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
    EXPECT_EQ(e.Get(L"object_id")->Num, std::to_string(want[i].Object));
    EXPECT_EQ(e.Get(L"child_id")->Num, std::to_string(want[i].Child));
    wchar_t hwnd[24];
    std::swprintf(
        hwnd, 24, L"0x%08llX",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(fixture.Window())));
    EXPECT_EQ(e.Get(L"hwnd")->Str, hwnd);
    const TJson* readout = e.Get(L"readout");
    ASSERT_TRUE(readout && readout->Type == TJson::Object);
    EXPECT_EQ(readout->Get(L"name")->Str, want[i].Name);
    EXPECT_EQ(readout->Get(L"role")->Get(L"number")->Num, std::to_string(want[i].Role));
    EXPECT_EQ(e.Get(L"readout_error")->Type, TJson::Null);
  }
  const TJson end = ParseStrictly(lines[5]);
  ASSERT_TRUE(end.Get(L"end"));
  EXPECT_EQ(end.Get(L"end")->Get(L"reason")->Str, L"time is up");
  EXPECT_EQ(end.Get(L"end")->Get(L"seen")->Num, "4");
  EXPECT_EQ(end.Get(L"end")->Get(L"printed")->Num, "4");
  EXPECT_EQ(end.Get(L"end")->Get(L"lost")->Num, "0");
}

// An event on a window's own object names the window by class and title; where that object
// answers nothing (the platform's stand-in under Wine) its client object is read instead.
TEST(Watch, AWindowsEventNamesItsWindowAndReadsItsClientObject) {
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
TEST(Watch, AHungTargetHoldsUpNeitherTheHookNorTheLines) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  TWatchProcess watch(L"--hwnd " + Hex(fixture.Window()) + L" --watch --timeout 1");
  ASSERT_TRUE(watch.WaitLines(1, 20000)) << watch.Err();
  constexpr DWORD kHangMs = 6000;
  const auto start = std::chrono::steady_clock::now();
  PostMessageW(fixture.Window(), kFixtureHang, kHangMs, 1);  // raises the script, then hangs
  ASSERT_TRUE(watch.WaitLines(1 + kFixtureScriptEvents, 20000)) << watch.Err();
  const auto printed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(printed).count(), kHangMs - 2000);
  std::vector<std::string> lines = watch.OutLines();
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
  EXPECT_TRUE(Has(lines[1 + kFixtureScriptEvents], "| Применить | "))
      << lines[1 + kFixtureScriptEvents];
  EXPECT_TRUE(Has(lines.back(), "14 events seen, 14 printed, 0 lost")) << lines.back();
}

TEST(Watch, ABurstWithoutReadoutIsPrintedWhole) {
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
    ASSERT_EQ(e.Event, "EVENT_OBJECT_NAMECHANGE") << lines[i];
    ASSERT_EQ(e.Readout, "") << lines[i];
  }
  EXPECT_TRUE(Has(lines.back(), "2000 events seen, 2000 printed, 0 lost")) << lines.back();
}

TEST(Watch, BadWatchArguments) {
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

}  // namespace
