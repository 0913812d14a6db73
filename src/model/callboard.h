// Which call into an inspected program is running now, and since when. A blocked
// cross-process call cannot be abandoned by the thread that made it, so another thread (the
// window's watchdog, accdump's timeout) reads this and acts for it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

struct TCallSnapshot {
  const wchar_t* Call = nullptr;  // null: no call into a target runs
  ULONGLONG Since = 0;            // GetTickCount64 when it began
  std::uint32_t Serial = 0;       // changes with every call begun, so a watcher tells two apart

  // A call runs and has run for at least ms.
  bool Outlasted(ULONGLONG ms) const { return Call && GetTickCount64() - Since >= ms; }
};

// Process-wide: one thread at a time calls into targets (the window's, or accdump's walker);
// any thread may read.
class TCallBoard {
public:
  static TCallBoard& Instance();
  TCallSnapshot Current() const;
  // The system was asked to cancel a call and agreed; the call returns as failed. Counted,
  // so the caller tells its own work was cut short: what it holds of that program is kept,
  // not released (that too would wait), and a walk stops.
  void CallCancelled() { cancels_.fetch_add(1, std::memory_order_acq_rel); }
  std::uint32_t Cancels() const { return cancels_.load(std::memory_order_acquire); }

private:
  friend class TTargetCall;
  std::atomic<std::uint32_t> cancels_{0};
  std::atomic<const wchar_t*> call_{nullptr};
  std::atomic<ULONGLONG> since_{0};
  std::atomic<std::uint32_t> serial_{0};
};

// Marks one call into a target for its scope. Nested marks (a handler run by a message
// pumped inside a call) restore the outer call when they end.
class TTargetCall {
public:
  explicit TTargetCall(const wchar_t* call);
  ~TTargetCall();
  TTargetCall(const TTargetCall&) = delete;
  TTargetCall& operator=(const TTargetCall&) = delete;

private:
  const wchar_t* outerCall_;
  ULONGLONG outerSince_;
};
