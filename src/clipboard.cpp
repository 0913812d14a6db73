/*
 * Puts a text on the Windows clipboard as CF_UNICODETEXT. The copy is built in global memory
 * before the clipboard is opened, so the clipboard is held only for emptying and handing over. Two
 * guards clean up on each way out: one closes the clipboard, the other frees the block unless
 * ownership has gone to the system.
 */
#include "clipboard.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

class ClipboardOpen {
public:
  explicit ClipboardOpen(HWND owner) {
    // Another program may hold it for a moment (a clipboard viewer reading it, say).
    for (int i = 0; i < 10; ++i) {
      if ((open_ = OpenClipboard(owner) != FALSE)) return;
      Sleep(10);
    }
  }
  ~ClipboardOpen() {
    if (open_) CloseClipboard();
  }
  ClipboardOpen(const ClipboardOpen&) = delete;
  ClipboardOpen& operator=(const ClipboardOpen&) = delete;
  explicit operator bool() const { return open_; }

private:
  bool open_ = false;
};

// Movable global memory, freed unless the clipboard took it.
class GlobalBlock {
public:
  explicit GlobalBlock(SIZE_T bytes) : h_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~GlobalBlock() {
    if (h_) GlobalFree(h_);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  HGLOBAL Get() const { return h_; }
  void Given() { h_ = nullptr; }

private:
  HGLOBAL h_;
};

}  // namespace

bool PutClipboardText(HWND owner, std::wstring_view text) {
  GlobalBlock block((text.size() + 1) * sizeof(wchar_t));
  if (!block.Get()) throw std::bad_alloc();
  auto* chars = static_cast<wchar_t*>(GlobalLock(block.Get()));
  if (!chars) throw std::bad_alloc();
  std::memcpy(chars, text.data(), text.size() * sizeof(wchar_t));
  chars[text.size()] = L'\0';
  GlobalUnlock(block.Get());

  ClipboardOpen clipboard(owner);
  if (!clipboard || !EmptyClipboard()) return false;
  if (!SetClipboardData(CF_UNICODETEXT, block.Get())) return false;
  // From here the system owns the memory; without this the destructor would free a block the
  // clipboard still refers to.
  block.Given();
  return true;
}
