// A thread for work its starter may stop waiting for: a flush a reader holds up, a call
// into a target that hangs. It is either joined or, once left, never ends on its own: under
// Wine, a thread that ends while its process is ending can take the process down (the
// server still signals it after it has let go of its thread block, and the program dies of
// a segmentation fault after its output). A thread still waiting at the end goes with the
// process, as on Windows.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

class TSideThread {
public:
  // Starts work at once; Started() is false when no thread could be had (work not run).
  explicit TSideThread(std::function<void()> work);
  // Leaves the thread if it was not joined.
  ~TSideThread();
  TSideThread(const TSideThread&) = delete;
  TSideThread& operator=(const TSideThread&) = delete;

  bool Started() const { return thread_ != nullptr; }
  // True once the work has finished and its thread has ended, within ms. False when it
  // has not: the thread is then left (see Leave).
  bool Join(DWORD ms = INFINITE);
  // The work goes on; once it finishes, the thread waits for the end of the process.
  void Leave();

  struct TState;

private:
  std::shared_ptr<TState> state_;
  HANDLE thread_ = nullptr;
};
