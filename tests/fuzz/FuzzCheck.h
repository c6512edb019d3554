#pragma once
// What every harness shares: a check that stops the run loudly, so that libFuzzer (or the corpus
// replay) keeps the input and shows why, and a deterministic split of an input into pieces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace parlo::fuzz {

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s", what);
    if (!detail.empty()) std::fprintf(stderr, " (%.*s)", static_cast<int>(detail.size()), detail.data());
    std::fprintf(stderr, "\n");
    std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) Fail(what, detail);
}

// Piece sizes from the input itself (FNV-1a seeded generator): the same input is always cut the
// same way, and most pieces are small so that separators fall across piece ends.
inline std::vector<size_t> PiecesFor(std::string_view data) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
    std::vector<size_t> pieces;
    size_t total = 0;
    while (total < data.size()) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 29;
        size_t n = (h & 7) == 0 ? 1 + (h >> 8) % 4096 : 1 + (h >> 8) % 13;
        pieces.push_back(n);
        total += n;
    }
    return pieces;
}

}  // namespace parlo::fuzz
