// The outcome of the earlier update, update-result.json and the updater's output, which a
// refused hand-over leaves as it was: taken off only at the last step before the updater
// runs, and put back when it cannot be let run after all.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "platform/io_error.hpp"

namespace korvex::app {

class EarlierOutcome {
 public:
  // `output`: the updater's output file at `output_path`, open for writing, not owned.
  EarlierOutcome(std::wstring result_file, std::wstring output_path, HANDLE output)
      : result_file_(std::move(result_file)),
        output_path_(std::move(output_path)),
        output_(output) {}

  // A result left by an earlier update would be taken for this one's, and its output for
  // this updater's: the result is removed and the output emptied, their bytes kept.
  [[nodiscard]] RefusalOr<void> take_off();
  // Writes back what take_off removed.
  void put_back();

 private:
  std::wstring result_file_;
  std::wstring output_path_;
  HANDLE output_;
  std::optional<std::string> result_;
  std::string output_bytes_;
};

}  // namespace korvex::app
