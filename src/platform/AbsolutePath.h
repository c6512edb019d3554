#pragma once
// Paths made absolute once, so that later changes of the current directory cannot move them.
#include <string>

namespace parlo {

// `path` against the current directory; unchanged when it is empty or absolute already, or when
// the current directory cannot be read.
std::string AbsolutePath(const std::string& path);
// The same for a folder, ending with "/" (an empty text stays empty).
std::string AbsoluteFolder(const std::string& folder);

}  // namespace parlo
