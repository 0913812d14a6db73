#include "answercheck.h"

#include <algorithm>

namespace {

bool ThreadAnswers(HWND wnd, UINT timeoutMs) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, timeoutMs,
                          &result))
    return true;
  return !IsWindow(wnd);
}

}  // namespace

bool WindowAnswers(HWND wnd, UINT timeoutMs) {
  if (!wnd) return true;
  HWND root = GetAncestor(wnd, GA_ROOT);
  if (!root) root = wnd;
  if (!ThreadAnswers(root, timeoutMs)) return false;
  // A child may be served by a thread of its own (another process's, even).
  if (root != wnd &&
      GetWindowThreadProcessId(wnd, nullptr) != GetWindowThreadProcessId(root, nullptr))
    return ThreadAnswers(wnd, timeoutMs);
  return true;
}

TParkedRefs::~TParkedRefs() {
  for (TParked& p : refs_) p.Ref.Reset();
}

void TParkedRefs::Release(TTargetRef<IAccessible>& holder, HWND wnd, UINT timeoutMs) {
  if (!holder) return;
  if (WindowAnswers(wnd, timeoutMs))
    holder.Reset();
  else
    Keep(holder, wnd);
}

void TParkedRefs::Keep(TTargetRef<IAccessible>& holder, HWND wnd) {
  if (!holder) return;
  // Room first, then the reference swapped in: a failed push must not let go of the very
  // reference kept here (nor may a move that copies, as MinGW's ComPtr assignment does).
  refs_.push_back({wnd, GetWindowThreadProcessId(wnd, nullptr), nullptr});
  refs_.back().Ref.Swap(holder);
}

void TParkedRefs::Answered(HWND wnd) {
  if (refs_.empty()) return;
  const DWORD thread = GetWindowThreadProcessId(wnd, nullptr);
  if (!thread) return;
  for (auto it = refs_.begin(); it != refs_.end();) {
    if (it->Thread == thread) {
      it->Ref.Reset();
      it = refs_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TParkedRefs::ReleaseAll(UINT timeoutMs) {
  // Each thread is asked once, however many of its objects are kept.
  std::vector<DWORD> silent;
  for (auto it = refs_.begin(); it != refs_.end();) {
    bool answers = std::find(silent.begin(), silent.end(), it->Thread) == silent.end();
    if (answers && !WindowAnswers(it->Wnd, timeoutMs)) {
      silent.push_back(it->Thread);
      answers = false;
    }
    if (answers) {
      it->Ref.Reset();
      it = refs_.erase(it);
    } else {
      ++it;
    }
  }
  return refs_.empty();
}

void TParkedRefs::Abandon() {
  for (TParked& p : refs_) p.Ref.Detach();
  refs_.clear();
}
