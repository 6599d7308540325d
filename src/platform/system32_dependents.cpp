// The load configuration directory of a program or DLL built with GNU ld or lld, which have
// no option for its DependentLoadFlags. It lies in a section of its own, ".ldcfg", at which
// the build points the header's directory after the link (cmake/tools/
// set_load_config_directory.cpp): GNU ld 2.40 does not do it for the symbol
// _load_config_used, as MSVC's linker and lld do. This file is compiled into each shipped
// program and DLL (korvex_system32_dependents in CMake), never into a library: nothing
// refers to the symbol, so an archive would never give it to the linker.
#include "platform/system32_dependents.hpp"

#if !defined(_MSC_VER)

#include <cstddef>
#include <cstdint>

namespace {

// IMAGE_LOAD_CONFIG_DIRECTORY64 up to SEHandlerCount, the size that the loader of every
// 64-bit Windows reads; the SDK headers of mingw-w64 still name DependentLoadFlags
// Reserved1, so the layout is written out here. Every field left zero means "the
// default": no security cookie to set, no handler table, no guard flags.
struct LoadConfigDirectory64 {
  std::uint32_t size = 0;
  std::uint32_t time_date_stamp = 0;
  std::uint16_t major_version = 0;
  std::uint16_t minor_version = 0;
  std::uint32_t global_flags_clear = 0;
  std::uint32_t global_flags_set = 0;
  std::uint32_t critical_section_default_timeout = 0;
  std::uint64_t de_commit_free_block_threshold = 0;
  std::uint64_t de_commit_total_free_threshold = 0;
  std::uint64_t lock_prefix_table = 0;
  std::uint64_t maximum_allocation_size = 0;
  std::uint64_t virtual_memory_threshold = 0;
  std::uint64_t process_affinity_mask = 0;
  std::uint32_t process_heap_flags = 0;
  std::uint16_t csd_version = 0;
  std::uint16_t dependent_load_flags = 0;
  std::uint64_t edit_list = 0;
  std::uint64_t security_cookie = 0;
  std::uint64_t se_handler_table = 0;
  std::uint64_t se_handler_count = 0;
};
static_assert(offsetof(LoadConfigDirectory64, dependent_load_flags) == 0x4e);
static_assert(sizeof(LoadConfigDirectory64) == 0x70);

}  // namespace

// The linker reads the directory's size from its first field.
extern "C" __attribute__((used, section(".ldcfg")))
const LoadConfigDirectory64 _load_config_used = {
    .size = sizeof(LoadConfigDirectory64),
    .dependent_load_flags = korvex::platform::kDependentLoadFlags,
};

#endif
