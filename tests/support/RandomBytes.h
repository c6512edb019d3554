#pragma once
// Reproducible bytes of every value, for archives and bodies that do not compress.
#include <cstddef>
#include <string>

namespace parlo::test {

std::string RandomBytes(size_t size, unsigned seed);

}  // namespace parlo::test
