// A kernel handle the program opened (process, thread, pipe): CloseHandle when dropped.
#pragma once

#include <windows.h>

class KernelHandle {
public:
  KernelHandle() = default;
  explicit KernelHandle(HANDLE h) : h_(h) {}
  ~KernelHandle() { Close(); }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;

  HANDLE Get() const { return h_; }
  // For calls that hand a handle back through a pointer.
  HANDLE* Out() { return &h_; }
  void Close() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

private:
  HANDLE h_ = nullptr;
};
