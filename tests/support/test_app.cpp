#include "support/test_app.hpp"

#include <array>
#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "records/json_decoder.hpp"
#include "support/windows_test_support.hpp"
#include "verify/sha256.hpp"

namespace korvex::test {
namespace {

const JsonValue& null_value() {
  static const JsonValue value{nullptr};
  return value;
}

}  // namespace

std::wstring test_app(int version) {
  return built_program(L"korvex-test-app-" + std::to_wstring(version) + L".exe");
}

std::string test_app_version(int version) { return std::to_string(version) + ".0.0"; }

void write_padded_copy(const std::wstring& from, const std::wstring& to, std::uint64_t size) {
  copy_file(from, to);
  auto file = platform::open_file(to, GENERIC_WRITE, platform::kShareAll, OPEN_EXISTING);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  auto current = platform::file_size(file->get());
  ASSERT_TRUE(current.has_value()) << current.error().text();
  ASSERT_LE(*current, size) << "a padded copy cannot be smaller than its source";
  LARGE_INTEGER end{};
  ASSERT_TRUE(SetFilePointerEx(file->get(), end, nullptr, FILE_END));
  const std::array<std::uint8_t, 65536> zeros{};
  for (std::uint64_t left = size - *current; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    auto written = platform::write_all(file->get(), std::span(zeros).first(now));
    ASSERT_TRUE(written.has_value()) << written.error().text();
    left -= now;
  }
}

std::string file_sha256(const std::wstring& path) {
  auto file = platform::open_file(path, GENERIC_READ, platform::kShareAll, OPEN_EXISTING);
  EXPECT_TRUE(file.has_value()) << utf8(path) << ": " << file.error().text();
  if (!file) return {};
  Sha256 hasher;
  std::array<std::uint8_t, 65536> block;
  for (;;) {
    auto got = platform::read_some(file->get(), block);
    EXPECT_TRUE(got.has_value()) << got.error().text();
    if (!got || *got == 0) break;
    hasher.update(std::span(block).first(*got));
  }
  return sha256_hex(hasher.finalize());
}

Manifest manifest_for(const std::wstring& path, std::string version) {
  auto found = platform::metadata(path);
  EXPECT_TRUE(found.has_value()) << utf8(path) << ": " << found.error().text();
  Manifest manifest = valid_manifest(found ? found->size : 0, file_sha256(path));
  manifest.version = std::move(version);
  return manifest;
}

ScopedVariable::ScopedVariable(std::wstring name, std::optional<std::wstring> value)
    : name_(std::move(name)) {
  if (const DWORD needed = GetEnvironmentVariableW(name_.c_str(), nullptr, 0); needed != 0) {
    std::wstring previous(needed, L'\0');
    previous.resize(GetEnvironmentVariableW(name_.c_str(), previous.data(), needed));
    previous_ = std::move(previous);
  }
  SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() {
  SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

ScopedTemporaryFolder::ScopedTemporaryFolder(const std::wstring& folder)
    : tmp_(L"TMP", folder), temp_(L"TEMP", folder) {}

void use_temporary_folder(ProcessOptions& options, const std::wstring& folder) {
  options.environment[L"TMP"] = folder;
  options.environment[L"TEMP"] = folder;
}

ChildProcess::ChildProcess(const std::wstring& program,
                           const std::vector<std::wstring>& arguments) {
  auto started = platform::start_process({
      .program = program,
      .command_line = platform::build_command_line(program, arguments),
      .working_folder = std::nullopt,
      .environment = std::nullopt,
      .start_hidden = true,
  });
  if (!started) {
    ADD_FAILURE() << "cannot start " << utf8(program) << ": " << started.error().text();
    return;
  }
  id_ = GetProcessId(started->process.get());
  process_ = std::move(started->process);
}

bool ChildProcess::running() const {
  return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

void ChildProcess::terminate() {
  if (!running()) return;
  TerminateProcess(process_.get(), 99);
  WaitForSingleObject(process_.get(), INFINITE);
}

ChildProcess::~ChildProcess() { terminate(); }

FileHolder::FileHolder(const std::wstring& file)
    : process_(test_app(1), {L"--hold-open", file, ready_folder_ / L"ready"}) {
  const std::wstring ready = ready_folder_ / L"ready";
  // The holder ends at once when it cannot open the file.
  while (!file_exists(ready) && process_.running()) {
    platform::pause_for(std::chrono::milliseconds(20));
  }
  holding_ = file_exists(ready);
  EXPECT_TRUE(holding_) << "the holder could not open " << utf8(file);
}

void FileHolder::release() {
  process_.terminate();
  holding_ = false;
}

bool wait_for_file(const std::wstring& path, std::chrono::milliseconds timeout) {
  const auto start = platform::MonotonicClock::now();
  while (!file_exists(path)) {
    if (platform::MonotonicClock::now() - start >= timeout) return false;
    platform::pause_for(std::chrono::milliseconds(20));
  }
  return true;
}

JsonValue read_json_file(const std::wstring& path) {
  const auto bytes = read_file(path);
  EXPECT_TRUE(bytes.has_value()) << "cannot read " << utf8(path);
  if (!bytes) return null_value();
  auto value = decode_json_value(*bytes);
  EXPECT_TRUE(value.has_value()) << utf8(path) << ": " << value.error().text();
  if (!value) return null_value();
  return std::move(*value);
}

const JsonValue& member(const JsonValue& object, std::string_view name) {
  const auto* members = std::get_if<JsonObject>(&object.value);
  EXPECT_NE(members, nullptr) << "not an object";
  if (members == nullptr) return null_value();
  const JsonValue* found = members->find(name);
  EXPECT_NE(found, nullptr) << "no member " << name;
  if (found == nullptr) return null_value();
  return *found;
}

std::string string_member(const JsonValue& object, std::string_view name) {
  const auto* text = std::get_if<std::string>(&member(object, name).value);
  EXPECT_NE(text, nullptr) << "member " << name << " is not a string";
  return text != nullptr ? *text : std::string();
}

std::vector<std::string> strings_member(const JsonValue& object, std::string_view name) {
  std::vector<std::string> out;
  const auto* items = std::get_if<JsonArray>(&member(object, name).value);
  EXPECT_NE(items, nullptr) << "member " << name << " is not an array";
  if (items == nullptr) return out;
  for (const JsonValue& item : *items) {
    const auto* text = std::get_if<std::string>(&item.value);
    EXPECT_NE(text, nullptr) << "an element of " << name << " is not a string";
    out.push_back(text != nullptr ? *text : std::string());
  }
  return out;
}

DWORD recorded_process_id(const std::wstring& record) {
  const auto* id = std::get_if<std::uint64_t>(&member(read_json_file(record), "process_id").value);
  EXPECT_NE(id, nullptr) << "no process id in " << utf8(record);
  return id != nullptr ? static_cast<DWORD>(*id) : 0;
}

bool process_ends(DWORD id, const std::wstring& image, std::chrono::milliseconds timeout) {
  const platform::unique_process process(
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return true;
  std::wstring name(32768, L'\0');
  auto size = static_cast<DWORD>(name.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, name.data(), &size)) return true;
  name.resize(size);
  const auto running = platform::canonicalize(name);
  const auto expected = platform::canonicalize(image);
  if (!running || !expected || *running != *expected) return true;
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
    return true;
  }
  TerminateProcess(process.get(), 99);
  WaitForSingleObject(process.get(), INFINITE);
  return false;
}

}  // namespace korvex::test
