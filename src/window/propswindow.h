// The properties window: every property of the table for one object, read when it was
// asked for, as "label: value" lines in a read-only edit the user can select and copy. One
// window, owned by the form and reused for each object; Esc or its close button closes it.
#pragma once

#include "accprops.h"

#include <windows.h>

#include <string>
#include <vector>

inline constexpr wchar_t kPropsClassName[] = L"TPropsForm";
inline constexpr wchar_t kPropsCaption[] = L"Свойства объекта";
inline constexpr wchar_t kN2Text[] = L"Свойства объекта";
// The node no longer leads to an object of the window (its tree changed since the walk).
inline constexpr wchar_t kPropsGoneText[] = L"|Объект не найден|";
inline constexpr wchar_t kPropsCopyFailedText[] = L"Не удалось скопировать свойства в буфер обмена";

// The lines of a read: "Имя: Оформить", one a property in table order (the rows the window
// shows), each value made one line and cut as the form's fields are; CR LF between them.
std::wstring PropsText(const std::vector<TPropValue>& values);

class TPropsWindow {
public:
  TPropsWindow() = default;
  ~TPropsWindow();
  TPropsWindow(const TPropsWindow&) = delete;
  TPropsWindow& operator=(const TPropsWindow&) = delete;

  // Shows text for an object named title, in the window made on first use (owned by
  // owner, sized for dpi), brought to the front with the text focused.
  bool Show(HINSTANCE instance, HWND owner, HFONT font, UINT dpi, const std::wstring& title,
            const std::wstring& text);
  void Close();
  HWND Handle() const { return wnd_; }
  HWND TextBox() const { return text_; }
  // Every line, or the part the user selected.
  std::wstring CopyText() const;

private:
  LRESULT Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  void LayOut();

  HWND wnd_ = nullptr;
  HWND text_ = nullptr;
};
