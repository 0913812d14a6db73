// Whether the thread behind a window takes messages, asked of the system before anything
// is asked of the program itself: a call into a thread that stopped blocks its caller for
// as long as that thread does, and no caller can abandon it. Letting go of an object is
// such a call too (a proxy's last release tells its program), so references to objects of
// a program that stopped are kept until it answers again.
#pragma once

#include "callboard.h"
#include "oleacc.hpp"
#include "targetref.h"

#include <cstddef>
#include <vector>

// How long a finder move waits for the answer: the pen keeps moving over a window that has
// just stopped, and one the system already counts as hung fails at once.
inline constexpr UINT kMoveAnswerMs = 250;
// How long a command waits: a program busy for a moment should not get the box.
inline constexpr UINT kCommandAnswerMs = 1000;

// WM_NULL through SendMessageTimeout (SMTO_ABORTIFHUNG) to wnd's root window, and to wnd
// itself when another thread owns it. True for no window and for one gone meanwhile:
// neither blocks a call.
bool WindowAnswers(HWND wnd, UINT timeoutMs);

// References to objects of windows that did not answer, released once they do.
class TParkedRefs {
public:
  TParkedRefs() = default;
  ~TParkedRefs();  // whatever is still held must have been released or abandoned
  TParkedRefs(const TParkedRefs&) = delete;
  TParkedRefs& operator=(const TParkedRefs&) = delete;

  // Takes ref out of holder: released now if wnd answers within timeoutMs, else kept.
  void Release(TTargetRef<IAccessible>& holder, HWND wnd, UINT timeoutMs);
  // Takes ref out of holder and keeps it: wnd was just found not answering.
  void Keep(TTargetRef<IAccessible>& holder, HWND wnd);
  // wnd was just found answering: releases what is kept for its thread.
  void Answered(HWND wnd);
  // Releases every reference whose window answers within timeoutMs; true when none is left.
  bool ReleaseAll(UINT timeoutMs);
  // Lets go of the rest without a call: for an end that skips COM's own clean-up.
  void Abandon();
  std::size_t Count() const { return refs_.size(); }

private:
  struct TParked {
    HWND Wnd;
    DWORD Thread;
    TTargetRef<IAccessible> Ref;
  };
  std::vector<TParked> refs_;
};
