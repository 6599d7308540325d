// A thread of its own for WinHTTP's blocking calls, so that the caller can stop waiting
// for one at any moment: a cancel or a deadline need not wait for name resolution, a
// connect, a TLS handshake or a stalled read to reach its time-out. The caller closes the
// call's request handle when it stops waiting, which ends the call on Windows; the thread
// then ends by itself, holding a reference to this module until it has.
#pragma once

#include <functional>
#include <memory>

namespace korvex::net {

// Asked every 50 ms while a call is waited for; true stops the waiting.
using StopAsked = std::function<bool()>;

class CallThread {
 public:
  CallThread() = default;
  CallThread(CallThread&&) noexcept = default;
  CallThread& operator=(CallThread&&) noexcept = default;
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;
  // Never waits: an idle thread ends at once, a busy one when its call returns.
  ~CallThread();

  // Runs `work` on the thread, one piece at a time. `work` may outlive the caller's
  // waiting, so it holds what it touches by value or shared_ptr. When no thread can be
  // started, `work` runs here, on the calling thread, and cannot be stopped; after a
  // wait was given up, `work` does not run at all.
  void start(std::function<void()> work);

  // Whether the started work ended; false as soon as `stop` said true. A thread that was
  // given up on takes no more work.
  [[nodiscard]] bool wait(const StopAsked& stop);

  struct State;  // shared by the owner and the thread

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvex::net
