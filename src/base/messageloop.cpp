/*
 * Both pumps share one delivery step, in which a filter returning true keeps a message from
 * translation and dispatch.
 */
#include "messageloop.h"

namespace {

void Deliver(MSG& msg, const TMessageFilter& filter) {
  if (filter && filter(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

bool PumpPending(const TMessageFilter& filter, const std::function<bool()>& stop) {
  MSG msg;
  // stop is asked before PeekMessageW, so ending early leaves the next message in the queue.
  while (!(stop && stop()) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    Deliver(msg, filter);
  }
  return true;
}

int RunMessageLoop(const TMessageFilter& filter) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) Deliver(msg, filter);
  return static_cast<int>(msg.wParam);
}
