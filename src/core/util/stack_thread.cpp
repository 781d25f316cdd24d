/*
 * Runs a function on a new thread with a chosen stack size and waits for it to end. The caller's
 * stack holds the job, which thread_main runs and where it leaves the text of an escaped
 * exception; after the join that text becomes the error result.
 */
#include "util/stack_thread.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "util/result.h"

namespace quorvelle::util {
namespace {

struct ThreadWork {
    std::function<void()> work;
    std::optional<std::string> escaped;
};

void* thread_main(void* argument) {
    auto* job = static_cast<ThreadWork*>(argument);
    // An exception leaving a thread's start function would end the program, so everything is
    // caught here. An empty `work` throws std::bad_function_call and is reported the same way.
    try {
        job->work();
    } catch (const std::exception& error) {
        job->escaped = error.what();
    } catch (...) {
        job->escaped = "unknown exception";
    }
    return nullptr;
}

// The pthread calls return their error code and do not set errno, so the code is passed in.
std::string system_text(int code) {
    return std::generic_category().message(code);
}

}  // namespace

Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0) {
        return std::unexpected(fmt::format("cannot prepare a thread: {}", system_text(rc)));
    }
    // Declared only once init has succeeded; it destroys the attributes on every return below.
    struct AttrGuard {
        pthread_attr_t* attr;
        ~AttrGuard() { pthread_attr_destroy(attr); }
    } guard{&attributes};
    // A size below the system's minimum is refused here, before any thread exists.
    if (int rc = pthread_attr_setstacksize(&attributes, stack_bytes); rc != 0) {
        return std::unexpected(
            fmt::format("cannot give a thread a stack of {} bytes: {}", stack_bytes, system_text(rc)));
    }
    ThreadWork job{std::move(work), std::nullopt};
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attributes, &thread_main, &job); rc != 0) {
        return std::unexpected(
            fmt::format("cannot create a thread with a stack of {} bytes: {}", stack_bytes, system_text(rc)));
    }
    // `job` is a local that the thread uses, so the thread must end before this function returns.
    if (int rc = pthread_join(thread, nullptr); rc != 0) {
        return std::unexpected(fmt::format("cannot wait for a thread: {}", system_text(rc)));
    }
    // The join makes the thread's writes visible here, so `escaped` needs no lock.
    if (job.escaped)
        return std::unexpected(std::move(*job.escaped));
    return {};
}

}  // namespace quorvelle::util
