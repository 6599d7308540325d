#include "net/call_thread.hpp"

#include <windows.h>

#include <utility>

namespace korvex::net {

struct CallThread::State {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  std::function<void()> work;
  bool has_work = false;
  bool done = true;
  bool quit = false;
  bool given_up = false;
  bool started = false;
};

namespace {

using State = CallThread::State;

// What the new thread is given: the state, and the reference to this module that it
// releases as it exits.
struct Handed {
  std::shared_ptr<State> state;
  HMODULE module = nullptr;
};

struct Locked {
  explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~Locked() { ReleaseSRWLockExclusive(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  SRWLOCK& lock_;
};

DWORD WINAPI call_thread_main(void* parameter) {
  HMODULE module = nullptr;
  {
    auto* handed = static_cast<Handed*>(parameter);
    std::shared_ptr<State> state = std::move(handed->state);
    module = handed->module;
    delete handed;
    for (;;) {
      std::function<void()> work;
      {
        Locked held(state->lock);
        while (!state->has_work && !state->quit) {
          SleepConditionVariableSRW(&state->changed, &state->lock, INFINITE, 0);
        }
        if (!state->has_work) break;
        work = std::move(state->work);
        state->work = nullptr;
        state->has_work = false;
      }
      work();
      work = nullptr;
      Locked held(state->lock);
      state->done = true;
      WakeAllConditionVariable(&state->changed);
    }
  }
  // The module stays loaded until here, even if its user unloads it meanwhile.
  if (module != nullptr) FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

CallThread::~CallThread() {
  if (!state_) return;
  Locked held(state_->lock);
  state_->quit = true;
  WakeAllConditionVariable(&state_->changed);
}

void CallThread::start(std::function<void()> work) {
  if (!state_) {
    state_ = std::make_shared<State>();
    auto* handed = new Handed{state_, nullptr};
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&call_thread_main), &handed->module);
    HANDLE thread = CreateThread(nullptr, 0, call_thread_main, handed, 0, nullptr);
    if (thread == nullptr) {
      if (handed->module != nullptr) FreeLibrary(handed->module);
      delete handed;
    } else {
      CloseHandle(thread);
      state_->started = true;
    }
  }
  if (state_->given_up) return;
  if (!state_->started) {
    work();
    return;
  }
  Locked held(state_->lock);
  state_->work = std::move(work);
  state_->has_work = true;
  state_->done = false;
  WakeAllConditionVariable(&state_->changed);
}

bool CallThread::wait(const StopAsked& stop) {
  if (!state_ || !state_->started) return true;
  for (;;) {
    {
      Locked held(state_->lock);
      if (state_->done) return true;
      SleepConditionVariableSRW(&state_->changed, &state_->lock, 50, 0);
      if (state_->done) return true;
    }
    if (stop && stop()) {
      state_->given_up = true;
      return false;
    }
  }
}

}  // namespace korvex::net
