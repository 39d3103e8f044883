// GTK, WebKit and the command worker call the host through C frames and a
// thread's entry; an exception unwinding into them ends the whole program.
// Every such edge runs its body through `guarded`, which reports the failure
// on stderr and tells the caller, so the caller can still answer the page.
#pragma once

#include <exception>
#include <string_view>

namespace tavrel::host {

void report_callback_failure(std::string_view where, std::string_view what) noexcept;

// Runs `body`; false when it threw.
template <class Body>
bool guarded(std::string_view where, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    report_callback_failure(where, e.what());
  } catch (...) {
    report_callback_failure(where, "unknown exception");
  }
  return false;
}

}  // namespace tavrel::host
