#include "agentinject.h"
#include "agentwire.h"
#include "callboard.h"
#include "handles.h"

#include <bcrypt.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

std::wstring AgentFileName(bool is64) {
  return std::wstring(is64 ? L"accagent64-" : L"accagent32-") + ACC_AGENT_VERSION L".dll";
}

namespace {

constexpr bool kSelf64 = sizeof(void*) == 8;
constexpr DWORD kPipeBuffer = 1 << 20;
constexpr std::size_t kReadBytes = 256 * 1024;
constexpr ULONGLONG kPumpMs = 100;

std::wstring ModuleFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Whether the process runs as a 64-bit one; false where that cannot be asked.
bool Runs64(HANDLE process, bool& is64) {
  SYSTEM_INFO si;
  GetNativeSystemInfo(&si);
  const bool native64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                        si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
  BOOL wow = FALSE;
  if (!IsWow64Process(process, &wow)) return false;
  is64 = native64 && !wow;
  return true;
}

// Access for the user accdump runs as, and no one else.
class TOwnerOnly {
public:
  bool Make() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const KernelHandle hold(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (!size || !GetTokenInformation(token, TokenUser, user_.data(), size, &size)) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, sid) ||
        !InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE))
      return false;
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = &sd_;
    sa_.bInheritHandle = FALSE;
    return true;
  }
  SECURITY_ATTRIBUTES* Attributes() { return &sa_; }

private:
  std::vector<unsigned char> user_, acl_;
  SECURITY_DESCRIPTOR sd_ = {};
  SECURITY_ATTRIBUTES sa_ = {};
};

// accdump's end of the pipe: a random name, the first instance or none (a pipe of that name
// already there is someone else's), overlapped so every wait has a bound.
class TAgentServer {
public:
  ~TAgentServer() {
    if (!pipe_) return;
    CancelIo(pipe_.Get());
    // A connect that never came still completes into ov_: let the cancel land first.
    DWORD n;
    if (listening_) GetOverlappedResult(pipe_.Get(), &ov_, &n, TRUE);
  }
  bool Create(std::uint32_t& high, std::uint32_t& low) {
    std::uint32_t random[2];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(random), sizeof random,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    high = random[0];
    low = random[1];
    TOwnerOnly access;
    if (!access.Make()) return false;
    pipe_.reset(CreateNamedPipeW(
        AgentPipeName(high, low).c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        kPipeBuffer, kPipeBuffer, 0, access.Attributes()));
    if (!pipe_) return false;
    event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return static_cast<bool>(event_);
  }
  // Begins waiting for the agent; Connected then tells whether it came.
  bool Listen() {
    ov_ = OVERLAPPED();
    ov_.hEvent = event_.Get();
    if (ConnectNamedPipe(pipe_.Get(), &ov_)) return true;
    const DWORD e = GetLastError();
    if (e == ERROR_PIPE_CONNECTED) {
      SetEvent(event_.Get());
      return true;
    }
    listening_ = e == ERROR_IO_PENDING;
    return listening_;
  }
  bool Connected(DWORD ms) {
    if (WaitForSingleObject(event_.Get(), ms) != WAIT_OBJECT_0) return false;
    listening_ = false;
    DWORD n;
    return GetOverlappedResult(pipe_.Get(), &ov_, &n, FALSE) ||
           GetLastError() == ERROR_PIPE_CONNECTED;
  }
  bool Write(const std::string& bytes) {
    OVERLAPPED ov = {};
    ov.hEvent = event_.Get();
    ResetEvent(event_.Get());
    DWORD n = 0;
    if (!WriteFile(pipe_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    return GetOverlappedResult(pipe_.Get(), &ov, &n, TRUE) && n == bytes.size();
  }
  // Appends what comes next; false once the agent's end is closed. The wait is marked on
  // the call board, so --timeout ends a walk whose records stop coming.
  bool Read(std::string& into) {
    const std::size_t at = into.size();
    into.resize(at + kReadBytes);
    OVERLAPPED ov = {};
    ov.hEvent = event_.Get();
    ResetEvent(event_.Get());
    DWORD n = 0;
    bool ok;
    {
      TTargetCall call(L"the agent's next records");
      ok = ReadFile(pipe_.Get(), into.data() + at, static_cast<DWORD>(kReadBytes), nullptr, &ov) ||
           GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA;
      if (ok)
        ok = GetOverlappedResult(pipe_.Get(), &ov, &n, TRUE) || GetLastError() == ERROR_MORE_DATA;
    }
    into.resize(at + (ok ? n : 0));
    return ok;
  }

private:
  KernelHandle event_;
  FileHandle pipe_;  // closed first: its cancelled wait may still signal the event
  OVERLAPPED ov_ = {};
  bool listening_ = false;  // a connect is pending on ov_
};

// Plays the walk's records into the dump's tree. The first skip tree events are left out:
// they were played already, by the agent before a fault, and a walk across processes that
// goes on from there makes them again.
class TReplay {
public:
  enum class TState { Going, Done, Refused, Fault, Bad };

  TReplay(TDumpTree& tree, TAccWalkHost& host, std::size_t skip = 0)
      : tree_(tree), host_(host), skip_(skip) {}

  // Plays every whole record of bytes (the rest is kept for the next call).
  TState Feed(std::string& bytes) {
    std::string_view rest(bytes);
    std::size_t used = 0;
    while (state_ == TState::Going) {
      TAgentRecord kind;
      std::string_view body;
      const std::size_t n = NextRecord(rest.substr(used), kind, body);
      if (n == 0) break;
      if (n == static_cast<std::size_t>(-1)) {
        state_ = TState::Bad;
        break;
      }
      used += n;
      Play(kind, body);
    }
    bytes.erase(0, used);
    return state_;
  }
  TState State() const { return state_; }
  TAccWalkResult Result() const { return result_; }
  const std::wstring& Text() const { return text_; }
  std::size_t Events() const { return events_; }
  bool Hello() const { return hello_; }

private:
  bool ValidNode(std::uint32_t index) const {
    return index == kWireNone || index < tree_.Nodes().size();
  }
  static TTreeNode Node(std::uint32_t index) {
    return index == kWireNone ? nullptr : TDumpTree::NodeOf(index);
  }
  // A tree event: played unless it is one played before.
  bool Fresh() { return events_++ >= skip_; }

  void Play(TAgentRecord kind, std::string_view body) {
    TWireReader r(body);
    switch (kind) {
    case TAgentRecord::Hello:
      hello_ = r.U32() == kAgentWireVersion;
      if (!hello_) {
        state_ = TState::Refused;
        text_ = L"the agent beside accdump speaks another version";
      }
      return;
    case TAgentRecord::Refusal:
      text_ = r.Text();
      state_ = TState::Refused;
      return;
    case TAgentRecord::Fault:
      text_ = r.Text();
      state_ = TState::Fault;
      return;
    case TAgentRecord::NoClient:
      result_ = TAccWalkResult::NoClientObject;
      host_.ReportError(kNoClientObjectText);
      state_ = TState::Done;
      return;
    case TAgentRecord::End:
      result_ = static_cast<TAccWalkResult>(r.U32());
      state_ = r.Bad() ? TState::Bad : TState::Done;
      return;
    default: break;
    }
    if (!hello_) {
      state_ = TState::Bad;
      return;
    }
    switch (kind) {
    case TAgentRecord::Root: {
      std::wstring name = r.Text();
      const std::optional<TAccLocation> rect = r.Rect();
      TDumpReadout readout = r.Readout(last_);
      if (r.Bad()) break;
      if (Fresh()) tree_.ReplayRoot(std::move(name), rect, std::move(readout));
      return;
    }
    case TAgentRecord::Node: {
      const std::uint32_t parent = r.U32();
      const std::wstring text = r.Text();
      const std::optional<TAccLocation> rect = r.Rect();
      const LONG childId = static_cast<LONG>(r.U32());
      TDumpReadout readout = r.Readout(last_);
      if (r.Bad() || !ValidNode(parent)) break;
      if (Fresh()) tree_.ReplayNode(Node(parent), text, rect, childId, std::move(readout));
      return;
    }
    case TAgentRecord::Refused: {
      const std::uint32_t node = r.U32();
      const LONG count = static_cast<LONG>(r.U32());
      if (r.Bad() || !ValidNode(node)) break;
      if (Fresh()) tree_.ChildrenRefused(Node(node), count);
      return;
    }
    case TAgentRecord::Listing: {
      const std::uint32_t node = r.U32();
      if (r.Bad() || !ValidNode(node)) break;
      if (Fresh()) tree_.ListingBegins(Node(node));
      return;
    }
    case TAgentRecord::CountFailed: {
      const std::uint32_t node = r.U32();
      const HRESULT hr = static_cast<HRESULT>(r.U32());
      if (r.Bad() || !ValidNode(node)) break;
      if (Fresh()) tree_.ChildCountFailed(Node(node), hr);
      return;
    }
    case TAgentRecord::Cut: {
      const std::uint32_t node = r.U32();
      const std::uint32_t why = r.U32();
      if (r.Bad() || !ValidNode(node) || why > static_cast<std::uint32_t>(TAccCut::Cycle)) break;
      if (Fresh()) tree_.ChildrenCut(Node(node), static_cast<TAccCut>(why));
      return;
    }
    default: break;
    }
    state_ = TState::Bad;
  }

  TDumpTree& tree_;
  TAccWalkHost& host_;
  std::size_t skip_;
  std::size_t events_ = 0;
  bool hello_ = false;
  TState state_ = TState::Going;
  TDumpReadout last_;  // the readout the next one's marks refer to
  TAccWalkResult result_ = TAccWalkResult::Completed;
  std::wstring text_;
};

// Why the agent cannot be asked for wnd, or empty; module and proc get the agent.
std::wstring AgentUnavailable(HWND wnd, DWORD pid, ModuleHandle& module, HOOKPROC& proc) {
  wchar_t cls[64] = {};
  GetClassNameW(wnd, cls, 64);
  if (std::wstring(cls) == L"ConsoleWindowClass") return L"a console window runs no hook of ours";
  const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  bool target64 = kSelf64;
  if (!process.Get() || !Runs64(process.Get(), target64))
    return L"the target's process cannot be asked its bitness (a process of higher integrity?)";
  if (target64 != kSelf64)
    return std::wstring(L"the target is a ") + (target64 ? L"64" : L"32") +
           L"-bit program; its agent needs accdump of that bitness";
  const std::wstring path = ModuleFolder() + AgentFileName(kSelf64);
  module.reset(LoadLibraryExW(path.c_str(), nullptr, 0));
  if (!module) return L"there is no agent " + path;
  proc = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(module.Get(), "AccAgentHook")));
  if (!proc) return L"the agent " + path + L" is not this accdump's";
  return std::wstring();
}

// Reads and plays records until the walk is done or cannot go on.
void Pump(TAgentServer& server, TReplay& replay, TAccWalkHost& host, bool& stopped) {
  std::string bytes;
  ULONGLONG lastPump = GetTickCount64();
  while (replay.State() == TReplay::TState::Going) {
    if (!server.Read(bytes)) {
      // The agent's end closed before the walk's end: the target ended, or the agent left.
      host.PumpMessages();
      stopped = true;
      return;
    }
    replay.Feed(bytes);
    if (GetTickCount64() - lastPump >= kPumpMs) {
      lastPump = GetTickCount64();
      if (!host.PumpMessages()) {
        stopped = true;
        return;
      }
    }
  }
}

}  // namespace

namespace {

// The agent asked for a walk of wnd and connected: empty, or why not.
std::wstring AskAgent(HWND wnd, TAgentServer& server, TAgentWalkMode mode) {
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(wnd, &pid);
  if (!thread) return L"the window is gone";
  ModuleHandle module;  // held while the hook is on, which needs it loaded
  HOOKPROC proc = nullptr;
  const std::wstring unavailable = AgentUnavailable(wnd, pid, module, proc);
  if (!unavailable.empty()) return unavailable;
  std::uint32_t high = 0, low = 0;
  if (!server.Create(high, low) || !server.Listen()) return L"the agent's pipe could not be made";
  WindowsHook hook(SetWindowsHookExW(WH_GETMESSAGE, proc, module.Get(), thread));
  if (!hook) return L"the target's thread takes no hook of ours";
  const UINT message = RegisterWindowMessageW(kAgentMessageName);
  if (!message || !PostMessageW(wnd, message, high, low))
    return L"the target's window takes no message of ours";
  if (!server.Connected(kAgentConnectMs)) return L"the agent did not answer within 1 s";
  hook.reset();  // the agent holds itself now
  TWireWriter request;
  TAgentRequest ask;
  ask.Hwnd = reinterpret_cast<std::uintptr_t>(wnd);
  ask.Mode = mode;
  WriteRequest(request, ask);
  if (!server.Write(request.Bytes())) return L"the agent left before the walk began";
  return std::wstring();
}

}  // namespace

bool AgentBareWalk(HWND wnd, double& inTarget, std::wstring& why) {
  TAgentServer server;
  why = AskAgent(wnd, server, TAgentWalkMode::Bare);
  if (!why.empty()) return false;
  std::string bytes;
  for (;;) {
    if (!server.Read(bytes)) {
      why = L"the agent's end closed before the walk's";
      return false;
    }
    TAgentRecord kind;
    std::string_view body;
    std::size_t n;
    while ((n = NextRecord(bytes, kind, body)) != 0 && n != static_cast<std::size_t>(-1)) {
      if (kind == TAgentRecord::End) {
        TWireReader r(body);
        r.U32();
        inTarget = static_cast<double>(r.U64()) / 1e6;
        return !r.Bad();
      }
      if (kind != TAgentRecord::Hello) {
        why = L"the agent did not walk";
        return false;
      }
      bytes.erase(0, n);
    }
    if (n == static_cast<std::size_t>(-1)) {
      why = L"the agent's records could not be read";
      return false;
    }
  }
}

TAccWalkResult WalkInProcess(HWND wnd, TDumpTree& tree, TAccWalkHost& host,
                             const TDumpWalker& across,
                             const std::function<void(const std::wstring&)>& note) {
  const auto fallBack = [&](const std::wstring& why) {
    note(L"accdump: note: " + why + L"; walking across processes\n");
    return across(wnd, tree, host);
  };
  DWORD pid = 0;
  if (!GetWindowThreadProcessId(wnd, &pid)) return across(wnd, tree, host);  // gone: as ever
  if (pid == GetCurrentProcessId()) return across(wnd, tree, host);          // in process already
  TAgentServer server;
  const std::wstring why = AskAgent(wnd, server, TAgentWalkMode::Window);
  if (!why.empty()) return fallBack(why);

  ClearAccTree(tree);
  TReplay replay(tree, host);
  bool stopped = false;
  Pump(server, replay, host, stopped);
  if (stopped) return TAccWalkResult::Stopped;
  switch (replay.State()) {
  case TReplay::TState::Done: return replay.Result();
  case TReplay::TState::Refused:
    if (replay.Events() == 0) return fallBack(replay.Text());
    break;
  case TReplay::TState::Fault: break;
  case TReplay::TState::Bad:
  case TReplay::TState::Going: break;
  }
  if (replay.Events() == 0 && replay.State() != TReplay::TState::Fault)
    return fallBack(L"the agent's records could not be read");
  // Part of the tree is played: the same walk across processes goes on from there, its
  // events up to that point left out, since they were played.
  note(L"accdump: note: " +
       (replay.State() == TReplay::TState::Fault ? replay.Text()
                                                 : std::wstring(L"the agent's records broke off")) +
       L"; the walk goes on across processes from where it was\n");
  TWireWriter wire;
  TReplay rest(tree, host, replay.Events());
  TWireWriter hello;  // what a replay waits for before the first event
  hello.Begin(TAgentRecord::Hello);
  hello.U32(kAgentWireVersion);
  hello.U32(GetCurrentProcessId());
  hello.End();
  rest.Feed(hello.Bytes());
  TRecordingTree recording(wire, [&] { rest.Feed(wire.Bytes()); });
  const TAccWalkResult result = across(wnd, recording, host);
  recording.SendRoot();
  rest.Feed(wire.Bytes());
  return result;
}
