#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "util/result.h"

namespace quorvelle::util {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. The error says why the
// thread could not be created, or carries the text of an exception that escaped `work`.
[[nodiscard]] Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace quorvelle::util
