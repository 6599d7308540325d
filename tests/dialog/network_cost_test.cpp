// The Windows network cost API as the dialog reads it. Whether a connection is metered is
// the machine's; the dialog's question on a metered one is tested in the window tests,
// with the application's own answer.
#include "dialog/network_cost.hpp"

#include <gtest/gtest.h>

#include "support/windows_test_support.hpp"

namespace korvex::dialog {
namespace {

TEST(NetworkCost, TheSystemsAnswerIsRead) {
  const auto answer = connection_metered();
  if (!answer) GTEST_SKIP() << "this system's INetworkCostManager gives no answer";
  // The API was reached through ole32, which the dialog loaded for it.
  EXPECT_NE(GetModuleHandleW(L"ole32.dll"), nullptr);
  EXPECT_EQ(connection_metered(), answer);
  // Wine's netprofm knows no metered connection: it reports every one unrestricted.
  if (test::running_under_wine()) {
    EXPECT_EQ(answer, std::optional<bool>(false));
  }
}

}  // namespace
}  // namespace korvex::dialog
