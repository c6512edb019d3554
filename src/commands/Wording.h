#pragma once
// The flows' side of a failure: its message from Texts.h, its cause on the --verbose log.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Prompter.h"

namespace parlo {

// Logs `cause` (--verbose), then shows `text` as a failure.
void ShowFailure(Prompter& prompter, const std::string& text, std::string_view cause);

// printf-style filling of a text of Texts.h.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A worker's failure message with its code in place of "%d".
std::string ErrorCodeMessage(const char* format, int code);

// The over-limit message for a total and a limit in bytes.
std::string UploadSizeMessage(uint64_t totalBytes, int64_t maxUploadLimit);

}  // namespace parlo
