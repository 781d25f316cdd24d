/*
 * Scans JSON text in one pass without parsing it, to measure nesting or find a NUL. Both checks
 * share a walker that hides string contents from their visitors.
 */
#include "json/nesting.h"

namespace quorvelle::json {

namespace {

// Calls `visit(offset, byte)` for every byte outside strings (the quotes included) until it answers
// false; answers the offset it stopped at.
template <typename Visit>
std::optional<std::size_t> walk_outside_strings(std::string_view text, Visit&& visit) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped byte too, so the inner quote of "a\"[" does not end the string and
            // the bracket stays uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (!visit(i, c))
            return i;
    }
    return std::nullopt;
}

}  // namespace

bool nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool exceeded = false;
    (void)walk_outside_strings(text, [&](std::size_t, char c) {
        if (c == '\0')
            return false;
        if (c == '[' || c == '{') {
            // With limit 2, "[[[" stops at the third bracket; "[[]]" passes.
            exceeded = ++depth > limit;
            return !exceeded;
        }
        // The unsigned depth would wrap on a stray closing bracket.
        if ((c == ']' || c == '}') && depth > 0)
            --depth;
        return true;
    });
    return exceeded;
}

std::optional<std::size_t> first_nul_outside_strings(std::string_view text) {
    return walk_outside_strings(text, [](std::size_t, char c) { return c != '\0'; });
}

}  // namespace quorvelle::json
