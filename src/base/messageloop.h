// The one message pump: the loop a program runs until WM_QUIT, and the handling of what is
// pending now, which the walk does between its calls.
#pragma once

#include <windows.h>

#include <functional>

// Takes a message before it is translated and dispatched (IsDialogMessage, say): true when
// it was handled.
using TMessageFilter = std::function<bool(MSG&)>;

// Handles every message pending now, each offered to filter first; stop, asked before each,
// ends it early. False when WM_QUIT came: it is posted again for the loop outside.
bool PumpPending(const TMessageFilter& filter = nullptr,
                 const std::function<bool()>& stop = nullptr);

// GetMessage until WM_QUIT; its exit code.
int RunMessageLoop(const TMessageFilter& filter = nullptr);
