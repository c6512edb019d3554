#pragma once
// Small file helpers of the service: whole-file reads (replacement: platform/AtomicFile.h).
#include <filesystem>
#include <optional>
#include <string>

#include "platform/AtomicFile.h"

namespace parlo::service {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace parlo::service
