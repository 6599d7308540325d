// Starting a process with chosen standard handles, seen from the test app's start record.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "support/test_app.hpp"

namespace korvex::platform {
namespace {

using test::TempFolder;

enum class Given { nothing, probe_file, pipe, other_pipe };

TEST(StartProcess, InheritsTheStandardHandlesGivenAndNothingElse) {
  struct Row {
    const char* name;
    Given input, output, error;
    std::vector<std::string> types;  // of input, output and error, as the child sees them
  };
  const Row rows[] = {
      {"none_given_all_the_null_device",
       Given::nothing,
       Given::nothing,
       Given::nothing,
       {"char", "char", "char"}},
      {"a_file_as_input",
       Given::probe_file,
       Given::nothing,
       Given::nothing,
       {"disk", "char", "char"}},
      {"a_pipe_as_output", Given::nothing, Given::pipe, Given::nothing, {"char", "pipe", "char"}},
      {"a_pipe_as_error", Given::nothing, Given::nothing, Given::pipe, {"char", "char", "pipe"}},
      {"one_pipe_as_output_and_error",
       Given::nothing,
       Given::pipe,
       Given::pipe,
       {"char", "pipe", "pipe"}},
      {"all_three_given",
       Given::probe_file,
       Given::pipe,
       Given::other_pipe,
       {"disk", "pipe", "pipe"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    test::write_file(folder / L"probe.txt", "probe");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const unique_file probe(CreateFileW((folder / L"probe.txt").c_str(), GENERIC_READ, kShareAll,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
    unique_handle pipe_reader, pipe_writer, other_reader, other_writer;
    ASSERT_TRUE(probe);
    ASSERT_TRUE(CreatePipe(pipe_reader.put(), pipe_writer.put(), &inheritable, 0));
    ASSERT_TRUE(CreatePipe(other_reader.put(), other_writer.put(), &inheritable, 0));
    const auto handle = [&](Given given) -> HANDLE {
      switch (given) {
        case Given::nothing: return nullptr;
        case Given::probe_file: return probe.get();
        case Given::pipe: return pipe_writer.get();
        case Given::other_pipe: return other_writer.get();
      }
      return nullptr;
    };
    const auto probe_path = canonicalize(folder / L"probe.txt");
    ASSERT_TRUE(probe_path.has_value());
    const std::wstring record = folder / L"start.json";
    const test::ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
    // Inheritable, and inherited only where it is given as a standard handle.
    const test::ScopedVariable probe_handle(
        L"KORVEX_TEST_PROBE_HANDLE",
        std::to_wstring(reinterpret_cast<std::uintptr_t>(probe.get())));

    const std::wstring program = test::test_app(2);
    const std::wstring arguments[] = {L"--unknown"};
    const auto started = start_process({
        .program = program,
        .command_line = build_command_line(program, arguments),
        .working_folder = std::nullopt,
        .environment = std::nullopt,
        .creation_flags = CREATE_NO_WINDOW,
        .standard_input = handle(row.input),
        .standard_output = handle(row.output),
        .standard_error = handle(row.error),
    });
    ASSERT_TRUE(started.has_value()) << started.error().text();
    ASSERT_EQ(WaitForSingleObject(started->process.get(), 60000), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started->process.get(), &exit_code));
    EXPECT_EQ(exit_code, 2u) << "the app's answer to an unknown mode";

    const JsonValue seen = test::read_json_file(record);
    EXPECT_EQ(test::strings_member(seen, "standard_handles"), row.types);
    const JsonValue expected_probe =
        row.input == Given::probe_file ? JsonValue{test::utf8(*probe_path)} : JsonValue{nullptr};
    EXPECT_EQ(test::member(seen, "probe_handle"), expected_probe);
  }
}

}  // namespace
}  // namespace korvex::platform
