// Which sentence people read for which of the kit's refusals.
#include "dialog/error_sentence.hpp"

#include <gtest/gtest.h>

namespace korvex::dialog {
namespace {

TEST(ErrorSentence, EachKindOfRefusalHasItsSentence) {
  const struct {
    Refusal refusal;
    Text sentence;
  } cases[] = {
      {Refusal(std::nullopt, "The server's certificate for localhost is not trusted (12175)."),
       Text::error_captive_portal},
      {Refusal(std::nullopt, "The secure connection to localhost failed: x."),
       Text::error_captive_portal},
      {Refusal(std::nullopt, "Cannot reach https://localhost:1/f.json: x."), Text::error_network},
      {Refusal(std::nullopt, "The server at https://x answered with 503."), Text::error_network},
      {Refusal(std::nullopt, "The download of https://x was cancelled at 5 bytes."),
       Text::error_network},
      {Refusal(std::nullopt, "Not enough free space in C:\\jobs: 5 bytes."), Text::error_disk},
      {Refusal(std::nullopt, "Cannot write C:\\jobs\\x: denied."), Text::error_disk},
      {Refusal(StatusCode::artifact_mismatch, "the file is not the release"), Text::error_release},
      {Refusal(StatusCode::verification_failed, "bad signature"), Text::error_release},
      {Refusal(StatusCode::invalid_manifest, "x"), Text::error_release},
      {Refusal(StatusCode::artifact_unavailable, "x"), Text::error_network},
      {Refusal(StatusCode::invalid_job, "Target must be the installed Korvex.exe."),
       Text::error_other},
      {Refusal(StatusCode::parent_still_running, "x"), Text::error_other},
      {Refusal(std::nullopt, "Korvex-Updater.exe is not beside the application."),
       Text::error_other},
  };
  for (const auto& c : cases) EXPECT_EQ(error_sentence(c.refusal), c.sentence) << c.refusal.line();
}

}  // namespace
}  // namespace korvex::dialog
