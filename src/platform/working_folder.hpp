// The process's working folder, changed for a scope and put back when the scope ends.
#pragma once

#include <string>

#include "platform/io_error.hpp"

namespace korvex::platform {

class ScopedWorkingFolder {
 public:
  // Makes `folder` the working folder until the returned object ends.
  [[nodiscard]] static IoResult<ScopedWorkingFolder> enter(const std::wstring& folder);

  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder(ScopedWorkingFolder&& other) noexcept;
  ScopedWorkingFolder& operator=(ScopedWorkingFolder&&) = delete;
  ~ScopedWorkingFolder();

 private:
  explicit ScopedWorkingFolder(std::wstring previous) : previous_(std::move(previous)) {}

  std::wstring previous_;  // empty once moved from
};

}  // namespace korvex::platform
