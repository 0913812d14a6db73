/*
 * Publishes the running call and its start time under a serial that lets readers reject a
 * half-written pair. TTargetCall saves the outer pair on entry and restores it on exit, so nested
 * marks must end in reverse order.
 */
#include "callboard.h"

TCallBoard& TCallBoard::Instance() {
  static TCallBoard watch;
  return watch;
}

TCallSnapshot TCallBoard::Current() const {
  // A seqlock: odd while a change is written; a snapshot torn by one is taken again.
  for (;;) {
    const std::uint32_t serial = serial_.load(std::memory_order_acquire);
    if (serial & 1) continue;  // a change is being written
    TCallSnapshot s;
    s.Call = call_.load(std::memory_order_acquire);
    s.Since = since_.load(std::memory_order_acquire);
    s.Serial = serial;
    if (serial_.load(std::memory_order_acquire) == serial) return s;
  }
}

TTargetCall::TTargetCall(const wchar_t* call) {
  TCallBoard& w = TCallBoard::Instance();
  outerCall_ = w.call_.load(std::memory_order_relaxed);
  outerSince_ = w.since_.load(std::memory_order_relaxed);
  // From serial 4 this gives 5, and readers retry until the second increment makes 6.
  w.serial_.fetch_add(1, std::memory_order_acq_rel);
  w.since_.store(GetTickCount64(), std::memory_order_release);
  w.call_.store(call, std::memory_order_release);
  w.serial_.fetch_add(1, std::memory_order_acq_rel);
}

TTargetCall::~TTargetCall() {
  TCallBoard& w = TCallBoard::Instance();
  w.serial_.fetch_add(1, std::memory_order_acq_rel);
  w.call_.store(outerCall_, std::memory_order_release);
  // The outer call's age thus includes the time spent in the nested one.
  w.since_.store(outerSince_, std::memory_order_release);
  w.serial_.fetch_add(1, std::memory_order_acq_rel);
}
