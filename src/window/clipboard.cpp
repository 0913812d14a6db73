/*
 * Copies the text into movable global memory first and opens the clipboard only after that, so
 * running out of memory leaves the old contents alone and other programs are kept out only
 * briefly.
 */
#include "clipboard.h"
#include "handles.h"

#include <cstring>
#include <new>

namespace {

class ClipboardOpen {
public:
  explicit ClipboardOpen(HWND owner) {
    // Another program may hold it for a moment (a clipboard viewer reading it, say).
    for (int i = 0; i < 10; ++i) {
      // Ten tries with 10 ms between them hold the calling thread for about 100 ms before giving
      // up.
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

}  // namespace

bool PutClipboardText(HWND owner, std::wstring_view text) {
  // One more wchar_t for the closing zero: three characters take (3 + 1) * 2 = 8 bytes.
  GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t)));
  if (!block) throw std::bad_alloc();
  auto* chars = static_cast<wchar_t*>(GlobalLock(block.Get()));
  if (!chars) throw std::bad_alloc();
  std::memcpy(chars, text.data(), text.size() * sizeof(wchar_t));
  chars[text.size()] = L'\0';
  GlobalUnlock(block.Get());

  ClipboardOpen clipboard(owner);
  if (!clipboard || !EmptyClipboard()) return false;
  if (!SetClipboardData(CF_UNICODETEXT, block.Get())) return false;
  block.release();  // the clipboard's now
  return true;
}
