#pragma once

// How many pairs of a benchmark and its floor to run: `fallback` (at least 7), or BENCH_RUNS for a quick
// look.

#include <algorithm>
#include <cstdlib>

namespace quorvelle::bench {

[[nodiscard]] inline int pairs_to_run(int fallback) {
    const char* runs = std::getenv("BENCH_RUNS");
    return runs != nullptr && std::atoi(runs) > 0 ? std::atoi(runs) : std::max(7, fallback);
}

}  // namespace quorvelle::bench
