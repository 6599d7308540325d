// One owning template for the handles the updater opens; a traits type says what an
// invalid handle is and how one is closed.
#pragma once

#include <windows.h>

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
  // read after the handle that it concerned has been released. The value already held is
  // kept open: closing it would leave this object owning a closed handle.
  void reset(pointer value = Traits::invalid()) noexcept {
    if (value == value_) return;
    pointer old = std::exchange(value_, value);
    if (old != Traits::invalid()) {
      const DWORD saved = GetLastError();
      Traits::close(old);
      SetLastError(saved);
    }
  }

  // For a call that returns its handle through an out-parameter: closes what is held and
  // gives the address that the call fills, so that no raw handle is ever held elsewhere.
  [[nodiscard]] pointer* put() noexcept {
    reset();
    return &value_;
  }

 private:
  pointer value_ = Traits::invalid();
};

// Kernel handles closed with CloseHandle for which failure is a null handle. `Kind` only
// keeps the aliases below apart, so that a process handle cannot be given where a thread
// handle is wanted.
template <class Kind>
struct NullHandleTraits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { CloseHandle(h); }
};

// Kernel handles closed with CloseHandle for which failure is INVALID_HANDLE_VALUE.
template <class Kind>
struct InvalidValueHandleTraits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer h) noexcept { CloseHandle(h); }
};

struct FindHandleTraits {
  using pointer = HANDLE;
  static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(pointer h) noexcept { FindClose(h); }
};

// Memory that the system allocated for the caller with LocalAlloc, such as the buffer of
// FormatMessageW with FORMAT_MESSAGE_ALLOCATE_BUFFER, or the texts and security
// descriptors of the security functions.
template <class T>
struct LocalMemoryTraits {
  using pointer = T*;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer p) noexcept { LocalFree(p); }
};

// An initialized attribute list; its storage belongs to the caller and must outlive it.
struct ProcThreadAttributeListTraits {
  using pointer = LPPROC_THREAD_ATTRIBUTE_LIST;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer list) noexcept { DeleteProcThreadAttributeList(list); }
};

// A module that LoadLibraryExW loaded, as a program's code or as a file of resources.
struct ModuleTraits {
  using pointer = HMODULE;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer module) noexcept { FreeLibrary(module); }
};

// A view of a file mapping that MapViewOfFile made.
struct MappedViewTraits {
  using pointer = void*;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer view) noexcept { UnmapViewOfFile(view); }
};

struct EnvironmentStringsTraits {
  using pointer = LPWCH;
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer h) noexcept { FreeEnvironmentStringsW(h); }
};

using unique_file = UniqueHandle<InvalidValueHandleTraits<struct FileKind>>;
using unique_snapshot = UniqueHandle<InvalidValueHandleTraits<struct ToolhelpSnapshotKind>>;
// Events, pipes and the other kernel objects that have no alias of their own.
using unique_handle = UniqueHandle<NullHandleTraits<struct KernelObjectKind>>;
using unique_process = UniqueHandle<NullHandleTraits<struct ProcessKind>>;
using unique_thread = UniqueHandle<NullHandleTraits<struct ThreadKind>>;
using unique_find = UniqueHandle<FindHandleTraits>;
using unique_local_string = UniqueHandle<LocalMemoryTraits<wchar_t>>;
using unique_local_memory = UniqueHandle<LocalMemoryTraits<void>>;
// The argument array of CommandLineToArgvW.
using unique_argument_array = UniqueHandle<LocalMemoryTraits<LPWSTR>>;
using unique_attribute_list = UniqueHandle<ProcThreadAttributeListTraits>;
using unique_job = UniqueHandle<NullHandleTraits<struct JobKind>>;
using unique_environment_strings = UniqueHandle<EnvironmentStringsTraits>;
using unique_module = UniqueHandle<ModuleTraits>;
using unique_mapping = UniqueHandle<NullHandleTraits<struct FileMappingKind>>;
using unique_view = UniqueHandle<MappedViewTraits>;

}  // namespace korvex::platform
