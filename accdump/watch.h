// Watching a target's accessibility events: an out-of-context WinEvent hook on the target's
// process whose callback only queues the event, a printer thread that writes one flushed line
// per event, and a reader thread that reads out each event's object, so a target that stops
// answering holds up neither the hook nor the lines.
#pragma once

#include "session.h"

#include <functional>
#include <string>
#include <vector>

struct TEventRange {
  DWORD Min, Max;
};

struct TWatchOptions {
  bool Json = false;
  bool Readout = true;
  std::vector<TEventRange> Events;  // empty: every event
  std::wstring EventsText;          // as given, for the header
  DWORD ForMs = 0;                  // 0: until Ctrl+C or the target ends
  DWORD ReadoutTimeoutMs = 20000;   // one readout waited for this long at most
};

// "focus,name,state,value,selection,show,hide,reorder,..." or event numbers ("0x8005").
bool ParseWatchEvents(const std::wstring& list, std::vector<TEventRange>& out, std::wstring& error);
extern const wchar_t kWatchEventNames[];  // the words ParseWatchEvents takes, for the help

// "EVENT_OBJECT_FOCUS"; an event without a name as "0x0000A001".
std::string WatchEventName(DWORD event);
// "OBJID_CLIENT"; any other id as its number.
std::string WatchObjectName(LONG id);

// One line, written and flushed; false once the output is gone (a closed pipe).
using TWatchWriter = std::function<bool(const std::string& line)>;

// Watches the window's process until Ctrl+C, the end of ForMs, the target's end (exit 4) or
// the output's (exit 1); the last line counts the events seen, printed and lost.
int RunWatch(HWND wnd, const TWatchOptions& options, const TWatchWriter& out, std::wstring& err);
