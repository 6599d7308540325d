/*
 * Asks Windows whether the connection is billed by use, finding the COM entry points in ole32 at
 * run time instead of linking them. connection_metered looks up three functions, sets up COM for
 * the thread through ComThread, reads one cost value and turns it into yes or no. A step that
 * fails gives none, so a caller has to handle "not known" as a third answer.
 */
#include "dialog/network_cost.hpp"

#include <windows.h>
// After windows.h, whose types they use.
#include <netlistmgr.h>
#include <objbase.h>

namespace korvex::dialog {
namespace {

// CLSID_NetworkListManager and IID_INetworkCostManager, spelled out so that no GUID
// library is linked.
constexpr CLSID kNetworkListManager = {
    0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
constexpr IID kNetworkCostManager = {
    0xDCB00008, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};

using Initialize = HRESULT(WINAPI*)(LPVOID, DWORD);
using Uninitialize = void(WINAPI*)();
using CreateInstance = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

template <class Function>
Function function(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// COM on this thread for as long as it lives, where this call initialized it.
class ComThread {
 public:
  ComThread(Initialize initialize, Uninitialize uninitialize) : uninitialize_(uninitialize) {
    const HRESULT result = initialize(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE: the application chose the other model; COM works all the same.
    usable_ = SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
    // A success, which includes S_FALSE on a thread that was already initialized, has to be
    // balanced by one CoUninitialize. RPC_E_CHANGED_MODE must not be, or the application's own
    // initialization would be undone.
    initialized_ = SUCCEEDED(result);
  }
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;
  ~ComThread() {
    if (initialized_) uninitialize_();
  }
  [[nodiscard]] bool usable() const { return usable_; }

 private:
  Uninitialize uninitialize_;
  bool usable_ = false;
  bool initialized_ = false;
};

}  // namespace

std::optional<bool> connection_metered() {
  const HMODULE ole32 = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (ole32 == nullptr) return std::nullopt;
  const auto initialize = function<Initialize>(ole32, "CoInitializeEx");
  const auto uninitialize = function<Uninitialize>(ole32, "CoUninitialize");
  const auto create = function<CreateInstance>(ole32, "CoCreateInstance");
  if (initialize == nullptr || uninitialize == nullptr || create == nullptr) return std::nullopt;
  const ComThread com(initialize, uninitialize);
  if (!com.usable()) return std::nullopt;
  INetworkCostManager* manager = nullptr;
  if (FAILED(create(kNetworkListManager, nullptr, CLSCTX_ALL, kNetworkCostManager,
                    reinterpret_cast<void**>(&manager))) ||
      manager == nullptr) {
    return std::nullopt;
  }
  DWORD cost = NLM_CONNECTION_COST_UNKNOWN;
  const HRESULT result = manager->GetCost(&cost, nullptr);
  // Released before the return destroys com, since a COM object must not be used once its thread's
  // CoUninitialize has run.
  manager->Release();
  if (FAILED(result) || cost == NLM_CONNECTION_COST_UNKNOWN) return std::nullopt;
  // The cost is a set of flags: NLM_CONNECTION_COST_UNRESTRICTED (1) shares no bit with kCharged
  // and gives false, while NLM_CONNECTION_COST_FIXED (2) gives true, whatever other flags stand
  // beside it.
  constexpr DWORD kCharged = NLM_CONNECTION_COST_FIXED | NLM_CONNECTION_COST_VARIABLE |
                             NLM_CONNECTION_COST_OVERDATALIMIT | NLM_CONNECTION_COST_ROAMING;
  return (cost & kCharged) != 0;
}

}  // namespace korvex::dialog
