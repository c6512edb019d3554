#pragma once
// The line that says why, shown after a failure's fixed text when Parlo knows: the room a step
// needs and has, the game or another Parlo in the way, an archive entry or a folder refused.
#include <string>

#include "backup/RestoreResult.h"
#include "transfer/TransferCodes.h"

namespace parlo {

// The line for a restore's (or undo's, or recovery's) failure: by its code, with what its cause
// names; a general line for a code without its own.
std::string RestoreCauseLine(const RestoreResult& result);
// The space line for a cause in the words of SpaceNeeds ("... X MiB needed, Y MiB free").
std::string NoSpaceLine(const std::string& cause);
// `text`, then `line` on the next line (`text` alone when the line is empty).
std::string WithCause(const std::string& text, const std::string& line);

}  // namespace parlo
