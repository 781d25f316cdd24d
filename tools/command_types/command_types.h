#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_catalogue.h"
#include "util/result.h"

namespace quorvelle::tools {

// The page's TypeScript module of the native commands: each entry's name, payload arguments with their
// JSON types, reply and callers, in catalogue order. An entry it cannot express is an error naming it.
[[nodiscard]] Result<std::string> command_types_module(const std::vector<commands::CatalogueEntry>& catalogue);

// Writes the module of `catalogue` to `path` unless the file already holds it; answers whether it wrote.
// The text goes to a file beside `path` first and is renamed over it, so a failed run leaves the old one.
[[nodiscard]] Result<bool> refresh_command_types(const std::vector<commands::CatalogueEntry>& catalogue,
                                                 const std::filesystem::path& path);

}  // namespace quorvelle::tools
