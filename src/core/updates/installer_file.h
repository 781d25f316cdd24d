#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvelle::updates {

inline constexpr std::string_view kInstallerUnreadable = "无法读取已下载的安装包";
inline constexpr std::string_view kInstallerReadFailed = "安装包校验失败";
inline constexpr std::string_view kNotAnInstaller = "安装包不是有效的 Windows 安装程序，已停止安装";

// A SHA-256 that can be fed piece by piece, so a download hashes its bytes as they arrive.
class RunningDigest {
  public:
    RunningDigest();
    ~RunningDigest();
    RunningDigest(RunningDigest&&) noexcept;
    RunningDigest& operator=(RunningDigest&&) noexcept;
    void update(std::string_view bytes);
    // 64 lower-case hexadecimal characters; the digest cannot be fed afterwards.
    [[nodiscard]] std::string finish();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest state over a file's bytes and how many there were, for resuming after them.
struct PartialDigest {
    RunningDigest digest;
    std::uint64_t length = 0;
};
[[nodiscard]] Result<PartialDigest> hash_partial_file(const std::filesystem::path& path);

// The file's SHA-256 in lower-case hexadecimal, read in 64 KiB blocks.
[[nodiscard]] Result<std::string> hash_installer_file(const std::filesystem::path& path);

// What a package must declare to be this program's installer here.
struct PackageExpectation {
    std::string package = "quorvelle";
    std::string version;
    std::string arch;  // the machine's Debian architecture; "all" is accepted too
};

// Reads the package's structure and control without running anything of it: an ar archive whose first
// member is "debian-binary" holding "2.0\n", then "control.tar*" and "data.tar*", the control naming the
// expected Package, Version and Architecture.
[[nodiscard]] Result<> check_installer_executable(const std::filesystem::path& path, const PackageExpectation& expected);

// Lower-case ASCII, for comparing digests written in either case.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace quorvelle::updates
