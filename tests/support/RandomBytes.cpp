/*
 * Fills a string from a seeded mt19937, so equal size and seed give equal bytes.
 */
#include "support/RandomBytes.h"

#include <random>

namespace parlo::test {

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(gen() & 0xff);
    return bytes;
}

}  // namespace parlo::test
