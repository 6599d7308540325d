// Which sentence people read for which of the kit's refusals: by its status code, or else by
// its kind, never by its words.
#include "dialog/error_sentence.hpp"

#include <gtest/gtest.h>

namespace korvex::dialog {
namespace {

TEST(ErrorSentence, EachKindOfRefusalHasItsSentence) {
  const struct {
    Refusal refusal;
    Text sentence;
  } cases[] = {
      {Refusal(std::nullopt, "The server's certificate for localhost is not trusted (12175).",
               RefusalKind::secure_channel),
       Text::error_captive_portal},
      {Refusal(std::nullopt, "Cannot reach https://localhost:1/f.json: x.",
               RefusalKind::connection),
       Text::error_network},
      {Refusal(std::nullopt, "The proxy to use has no URL.", RefusalKind::proxy),
       Text::error_network},
      {Refusal(std::nullopt, "The server at https://x answered with 5 bytes, not the signed 9.",
               RefusalKind::server_answer),
       Text::error_network},
      {Refusal(std::nullopt, "Not enough free space in C:\\jobs: 5 bytes.",
               RefusalKind::local_disk),
       Text::error_disk},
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

TEST(ErrorSentence, TheWordsOfARefusalChooseNothing) {
  // What a network refusal says, without its kind, is some other failure.
  for (const char* words :
       {"Cannot reach https://localhost:1/f.json: x.",
        "The secure connection to localhost failed: x.", "Cannot write C:\\jobs\\x: denied."}) {
    EXPECT_EQ(error_sentence(Refusal(std::nullopt, words)), Text::error_other) << words;
  }
  // And any words of a kind have the kind's sentence.
  EXPECT_EQ(error_sentence(Refusal(std::nullopt, "Nothing came.", RefusalKind::secure_channel)),
            Text::error_captive_portal);
  // A status code goes before a kind.
  EXPECT_EQ(error_sentence(Refusal(StatusCode::verification_failed, "x", RefusalKind::connection)),
            Text::error_release);
}

}  // namespace
}  // namespace korvex::dialog
