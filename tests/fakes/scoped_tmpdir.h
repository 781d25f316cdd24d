#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvelle::fakes {

// Points TMPDIR at a folder of the test's own (made here) while it lives, so that tests running in
// parallel never see each other's temporary files; the old value comes back afterwards.
class ScopedTmpdir {
  public:
    explicit ScopedTmpdir(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = old;
        std::filesystem::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;
    ~ScopedTmpdir() {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

  private:
    std::optional<std::string> saved_;
};

}  // namespace quorvelle::fakes
