// Runs a function when the scope ends, however it ends: for the one-off clean-ups that have
// no owner type of their own.
#pragma once

#include <utility>

template <class F>
class AtScopeEnd {
public:
  explicit AtScopeEnd(F f) : f_(std::move(f)) {}
  ~AtScopeEnd() { f_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
  F f_;
};
