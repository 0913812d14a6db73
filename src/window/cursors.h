// The program's cursor list and the one cursor set for the whole application, as a
// toolkit's screen object keeps them.
#pragma once

#include <windows.h>

#include <map>

// Cursor ids of the program's cursor list.
inline constexpr int crDefault = 0;
inline constexpr int crFinder = 200;

class TScreenCursors {
public:
  void Register(int id, HCURSOR cursor) { cursors_[id] = cursor; }
  HCURSOR Find(int id) const;
  // Shows the cursor now; crDefault gives every window its own cursor back.
  void Set(int id);
  int Current() const { return current_; }
  // For WM_SETCURSOR: true when the application cursor was shown in place of the window's.
  bool Apply() const;

private:
  std::map<int, HCURSOR> cursors_;
  int current_ = crDefault;
};
