// ZIP archives made entry by entry with libzip, for archives the writer would never make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

namespace quorvelle::backup::hand_made {

// One entry: name, content and the Unix mode its external attributes carry (0: libzip's default).
struct ZipEntry {
    std::string name;
    std::string content;
    std::uint32_t mode = 0;
};

// A ZIP of the given entries in order.
inline void make_zip_of(const std::filesystem::path& target, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
        if (entry.mode != 0) {
            ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                       entry.mode << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

inline void make_zip(const std::filesystem::path& target,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<ZipEntry> list;
    for (const auto& [name, content] : entries)
        list.push_back({name, content});
    make_zip_of(target, list);
}

}  // namespace quorvelle::backup::hand_made
