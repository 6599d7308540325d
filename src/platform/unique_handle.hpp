// One owning template for the handles the updater opens; a traits type says what an
// invalid handle is and how one is closed.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <utility>

namespace korvex::platform {

template <class Traits>
class UniqueHandle {
 public:
  using pointer = typename Traits::pointer;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(pointer value) noexcept : value_(value) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  [[nodiscard]] pointer get() const noexcept { return value_; }
  [[nodiscard]] pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }
  explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

  // Closing keeps the thread's last error, so that a failing call's error can still be
  // read after the handle that it concerned has been released.
  void reset(pointer value = Traits::invalid()) noexcept {
    pointer old = std::exchange(value_, value);
    if (old != Traits::invalid()) {
      const DWORD saved = GetLastError();
      Traits::close(old);
      SetLastError(saved);
    }
  }

 private:
  pointer value_ = Traits::invalid();
};

struct FileHandleTraits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer h) noexcept { CloseHandle(h); }
};

// Process, thread and other kernel handles for which failure is a null handle.
struct KernelHandleTraits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { CloseHandle(h); }
};

struct BcryptAlgorithmTraits {
  using pointer = BCRYPT_ALG_HANDLE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};

struct BcryptKeyTraits {
  using pointer = BCRYPT_KEY_HANDLE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { BCryptDestroyKey(h); }
};

struct EnvironmentStringsTraits {
  using pointer = LPWCH;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { FreeEnvironmentStringsW(h); }
};

// A FindFirstFileW search.
struct FindHandleTraits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer h) noexcept { FindClose(h); }
};

using unique_file = UniqueHandle<FileHandleTraits>;
using unique_handle = UniqueHandle<KernelHandleTraits>;
using unique_process = UniqueHandle<KernelHandleTraits>;
using unique_job = UniqueHandle<KernelHandleTraits>;
using unique_bcrypt_algorithm = UniqueHandle<BcryptAlgorithmTraits>;
using unique_bcrypt_key = UniqueHandle<BcryptKeyTraits>;
using unique_environment_strings = UniqueHandle<EnvironmentStringsTraits>;
using unique_find = UniqueHandle<FindHandleTraits>;

}  // namespace korvex::platform
