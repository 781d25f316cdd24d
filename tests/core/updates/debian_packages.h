#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace quorvelle::updates::testing {

// The control fields of a test package.
struct PackageFields {
    std::string package = "quorvelle";
    std::string version = "1.2.0";
    std::string arch;
};

// Builds a real package with dpkg-deb into `folder` and returns its path; empty when dpkg-deb failed.
inline std::filesystem::path build_package(const std::filesystem::path& folder, const PackageFields& fields,
                                           const std::string& name = "package.deb", std::size_t payload_bytes = 64,
                                           const std::string& compression = "gzip") {
    namespace fs = std::filesystem;
    const fs::path root = folder / (name + ".root");
    fs::create_directories(root / "DEBIAN");
    fs::create_directories(root / "opt/quorvelle");
    std::ofstream(root / "DEBIAN/control") << fmt::format(
        "Package: {}\nVersion: {}\nArchitecture: {}\nMaintainer: Tests <tests@quorvelle.test>\n"
        "Description: test package\n a package made by the tests\n",
        fields.package, fields.version, fields.arch);
    // Bytes that do not compress, so the package is about as large as asked.
    std::string payload(payload_bytes, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : payload) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    std::ofstream(root / "opt/quorvelle/payload", std::ios::binary) << payload;
    const fs::path out = folder / name;
    const std::string command = fmt::format("dpkg-deb --root-owner-group -Z{} --build '{}' '{}' >/dev/null 2>&1",
                                            compression, root.string(), out.string());
    if (std::system(command.c_str()) != 0)
        return {};
    fs::remove_all(root);
    return out;
}

}  // namespace quorvelle::updates::testing
