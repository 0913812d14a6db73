// Where the main window's controls go: pure arithmetic over a control's place at 96 dpi,
// the client size and the dpi, so it can be checked without a window (and needs no form).
#pragma once

#include <windows.h>

// Control ids: fixed, so that a program driving the window from outside can find its
// controls with GetDlgItem.
enum TControlId : int {
  idImBack = 1001,
  idImWnd = 1002,
  idLStat = 1003,
  idLabel1 = 1011,
  idLabel2 = 1012,
  idLabel3 = 1013,
  idLabel4 = 1014,
  idLabel5 = 1015,
  idLabel6 = 1016,
  idEdCName = 1021,
  idEdText = 1022,
  idEdStat = 1023,
  idEdRole = 1024,
  idEdDefAction = 1025,
  idBGetData = 1031,
  idBClose = 1032,
  idBDoAction = 1033,
  idTree = 1041,
  idN1 = 1051,
  idN2 = 1052,
};

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct TControlPlace {
  int Id;
  int Left, Top, Width, Height;  // at 96 dpi; a label's size is its text's (AutoSize)
  unsigned Anchors;
  bool AutoSize;
};

inline constexpr int kBaseDpi = 96;
inline constexpr SIZE kDesignClient = {594, 270};
inline constexpr SIZE kMinOuter = {602, 304};

inline int ScaleToDpi(int value, UINT dpi) {
  return MulDiv(value, static_cast<int>(dpi), kBaseDpi);
}

// Where a control placed at 96 dpi goes in a client of that size at dpi, in client
// coordinates (for an AutoSize label only the top left counts): the anchors keep the
// control's distance to the edges it is anchored to, measured at the design client size
// scaled to dpi.
RECT PlaceControl(const TControlPlace& place, SIZE client, UINT dpi);
SIZE DesignClientSize(UINT dpi);
SIZE MinOuterSize(UINT dpi);
