// Prints the bounding shape of an X window for the end-to-end tests: "unshaped", or one line
// "left,top,width,height" per rectangle (none for the empty shape).
#include <cstdio>
#include <cstdlib>

#include "platform/linux/x11_window_system.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0));
    auto shape = quorvelle::platform::linux_x11::read_bounding_shape(window);
    if (!shape) {
        std::fprintf(stderr, "%s\n", shape.error().c_str());
        return 1;
    }
    if (!*shape) {
        std::printf("unshaped\n");
        return 0;
    }
    for (const auto& r : **shape)
        std::printf("%d,%d,%d,%d\n", r.left, r.top, r.width(), r.height());
    return 0;
}
