#pragma once
// Query strings and form bodies: "key=value" pairs joined by "&", percent-encoded.
#include <map>
#include <string>
#include <string_view>

namespace parlo::service {

using Params = std::map<std::string, std::string>;

// %XX decoded; with `plusIsSpace` (queries and forms) "+" is a space. A "%" not followed by two
// hex digits stays as it is.
std::string PercentDecode(std::string_view text, bool plusIsSpace);
// The pairs of a query or form; the first of a repeated key counts. A key without "=" has an
// empty value.
Params ParseForm(std::string_view text);
// The value of `key`, or empty.
std::string ParamValue(const Params& params, std::string_view key);

}  // namespace parlo::service
