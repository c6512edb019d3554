#pragma once
// The result of an operation below the command flows: a code of the operation's own kind (an
// enum class whose values keep the numbers that messages show) and, on failure, its cause in
// words for --verbose (a curl error text, an HTTP status, an errno text with its path, an archive
// entry's name; never a secret). The flows word every message the user sees from the code.
#include <string>
#include <utility>

namespace parlo {

template <typename Code>
struct Result {
    Code code{};
    std::string cause;

    Result() = default;
    Result(Code c, std::string why = {}) : code(c), cause(std::move(why)) {}  // NOLINT: implicit by design

    bool Is(Code c) const { return code == c; }
};

}  // namespace parlo
