// command_types <module.ts>: writes the page's command types from the catalogue when they changed.
// command_types --check <module.ts>: fails when the file is not what the catalogue gives.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include "command_types.h"

int main(int argc, char** argv) {
    using namespace quorvelle;
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: command_types [--check] <module.ts>\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    if (!check) {
        auto wrote = tools::refresh_command_types(commands::command_catalogue(), path);
        if (!wrote) {
            std::fprintf(stderr, "command_types: %s\n", wrote.error().c_str());
            return 1;
        }
        return 0;
    }
    auto text = tools::command_types_module(commands::command_catalogue());
    if (!text) {
        std::fprintf(stderr, "command_types: %s\n", text.error().c_str());
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string current(std::istreambuf_iterator<char>(in), {});
    if (current != *text) {
        std::fprintf(stderr, "command_types: %s is not what the native command catalogue gives: build to refresh it\n",
                     path);
        return 1;
    }
    return 0;
}
