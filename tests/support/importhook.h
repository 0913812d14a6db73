// A platform call made to answer otherwise for a test: this executable's import of it is
// pointed at a replacement.
#pragma once

#include <windows.h>

// Points this executable's import of dll!name at a replacement for the life of the hook.
// The program's code is linked into the test executable, so its calls go through the same
// import table: the handler runs unchanged and meets the failure inside the platform call.
class TImportHook {
public:
  TImportHook(const char* dll, const char* name, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name; ++d) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
      auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
        slot_ = &slots->u1.Function;
        original_ = *slot_;
        Write(reinterpret_cast<decltype(original_)>(replacement));
        return;
      }
    }
  }
  ~TImportHook() {
    if (slot_) Write(original_);
  }
  TImportHook(const TImportHook&) = delete;
  TImportHook& operator=(const TImportHook&) = delete;
  bool Installed() const { return slot_ != nullptr; }
  // What the slot held: the replacement calls on through it.
  void* Original() const { return reinterpret_cast<void*>(original_); }

private:
  using Slot = decltype(IMAGE_THUNK_DATA::u1.Function);
  void Write(Slot value) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  Slot* slot_ = nullptr;
  Slot original_ = 0;
};
