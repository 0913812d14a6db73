#include "sidethread.h"

#include <new>

struct TSideThread::TState {
  std::function<void()> Work;
  SRWLOCK Lock = SRWLOCK_INIT;
  bool Finished = false;
  bool Left = false;
  HANDLE Done = nullptr;  // set when the work has finished and the thread is about to end
  ~TState() {
    if (Done) CloseHandle(Done);
  }
};

namespace {

DWORD WINAPI SideThreadMain(void* param) {
  // The thread's own reference: the state outlives whoever started it.
  const std::unique_ptr<std::shared_ptr<TSideThread::TState>> held(
      static_cast<std::shared_ptr<TSideThread::TState>*>(param));
  TSideThread::TState& state = **held;
  try {
    state.Work();
  } catch (...) {
    // This thread's entry point lets nothing out; the work reports its own failures.
  }
  state.Work = nullptr;  // what the work holds goes now, not with the process
  AcquireSRWLockExclusive(&state.Lock);
  state.Finished = true;
  const bool left = state.Left;
  ReleaseSRWLockExclusive(&state.Lock);
  if (left)
    for (;;) Sleep(INFINITE);
  SetEvent(state.Done);
  return 0;
}

}  // namespace

TSideThread::TSideThread(std::function<void()> work) : state_(std::make_shared<TState>()) {
  state_->Work = std::move(work);
  state_->Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!state_->Done) return;
  auto* param = new (std::nothrow) std::shared_ptr<TState>(state_);
  if (!param) return;
  thread_ = CreateThread(nullptr, 0, SideThreadMain, param, 0, nullptr);
  if (!thread_) delete param;
}

TSideThread::~TSideThread() {
  Leave();
  if (thread_) CloseHandle(thread_);
}

bool TSideThread::Join(DWORD ms) {
  if (!thread_) return false;
  WaitForSingleObject(state_->Done, ms);
  AcquireSRWLockExclusive(&state_->Lock);
  const bool finished = state_->Finished && !state_->Left;
  if (!finished) state_->Left = true;
  ReleaseSRWLockExclusive(&state_->Lock);
  if (!finished) return false;
  // The work is done; what is left is the thread's own end, which the system signals only
  // once nothing of it can be signalled any more.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  return true;
}

void TSideThread::Leave() {
  if (!thread_) return;
  AcquireSRWLockExclusive(&state_->Lock);
  const bool finished = state_->Finished && !state_->Left;
  state_->Left = true;
  ReleaseSRWLockExclusive(&state_->Lock);
  // Finished before it was left: it is ending now, and must be done before the process is.
  if (finished) WaitForSingleObject(thread_, INFINITE);
}
