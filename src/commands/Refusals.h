#pragma once
// The second line of a message when a command stopped before touching the game folder: a work
// folder Parlo will not enter, a journal it cannot read, a folder under two spellings.
#include <string>

#include "backup/RestoreResult.h"

namespace parlo {

// Empty when the result is no such refusal.
std::string RefusalLine(const RestoreResult& result);

}  // namespace parlo
