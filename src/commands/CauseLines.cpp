/*
 * Picks a line of explanation for a failed restore from its code, and fills in names and amounts
 * found by searching the cause text with regular expressions. The wording of the causes is
 * therefore a contract: when a pattern no longer matches, the line falls back to a more general
 * one. An empty line means there is nothing to add, and WithCause then leaves the message alone.
 */
#include "commands/CauseLines.h"

#include "commands/Refusals.h"

#include <regex>

#include "commands/ShownText.h"
#include "commands/Texts.h"
#include "commands/Wording.h"

namespace parlo {

namespace {

// Returns the first capture group of the first match, so a pattern must have a group. No match
// gives an empty string, which callers take as "not named".
std::string Find(const std::string& text, const char* pattern) {
    std::smatch m;
    const std::regex re(pattern);
    return std::regex_search(text, m, re) && m.size() > 1 ? m[1].str() : std::string();
}

// What a refused archive names: the archive and, when there is one, the entry.
std::string RefusedEntry(const std::string& cause) {
    const std::string archive = Find(cause, R"((__[A-Za-z]+\.zip))");
    // Takes what follows the first colon and space after "entry". A cause of "__WTF.zip: entry
    // refused: ../x" thus becomes "__WTF.zip (../x)".
    const std::string entry = Find(cause, R"(entry[^:]*: (.+)$)");
    if (archive.empty()) return entry;
    return entry.empty() ? archive : archive + " (" + entry + ")";
}

}  // namespace

std::string NoSpaceLine(const std::string& cause) {
    const std::string neededMiB = Find(cause, R"(([0-9]+(?:\.[0-9]+)?) MiB needed)");
    const std::string freeMiB = Find(cause, R"(([0-9]+(?:\.[0-9]+)?) MiB free)");
    // Both amounts must be found, or the line would be half filled. "12.5 MiB needed, 3 MiB free"
    // gives "12.5MB" and "3MB".
    if (!neededMiB.empty() && !freeMiB.empty())
        return FormatText(kNoSpaceCauseFormat, (neededMiB + "MB").c_str(), (freeMiB + "MB").c_str());
    const std::string neededInodes = Find(cause, R"(([0-9]+) inodes needed)");
    // Matches both "40 free" and "40 inodes free", but not "3 MiB free", where the unit stands
    // between number and word.
    const std::string freeInodes = Find(cause, R"(([0-9]+) (?:inodes )?free)");
    if (!neededInodes.empty() && !freeInodes.empty())
        return FormatText(kNoInodesCauseFormat, neededInodes.c_str(), freeInodes.c_str());
    return kNoSpaceCause;
}

std::string RestoreCauseLine(const RestoreResult& r) {
    switch (r.code) {
        case RestoreCode::Done: return {};
        case RestoreCode::ArchiveRefused: {
            const std::string what = PathInText(RefusedEntry(r.cause));
            // The question mark keeps the sentence whole when the cause names neither archive nor
            // entry.
            return FormatText(kEntryRefusedCauseFormat, what.empty() ? "?" : what.c_str());
        }
        case RestoreCode::UnpackFailed: return kUnpackFailedCause;
        case RestoreCode::NoSpace: return NoSpaceLine(r.cause);
        case RestoreCode::SnapshotFailed: return kSnapshotFailedCause;
        case RestoreCode::FolderInTheWay: {
            // The path runs from the first slash to the next colon or the end of the text, so
            // spaces in folder names are kept.
            const std::string folder = PathInText(Find(r.cause, R"((/[^:]+))"));
            return folder.empty() ? std::string(kFolderRefusedCause)
                                  : FormatText(kFolderRefusedCauseFormat, folder.c_str());
        }
        case RestoreCode::CopyFailed: return kCopyFailedCause;
        case RestoreCode::Busy: return kOtherParloCause;
        case RestoreCode::NothingToUndo:
        case RestoreCode::NoOriginal: return {};  // worded by their own messages
        case RestoreCode::Cancelled: return {};   // the user's own doing: nothing to explain
        case RestoreCode::Unfinished: return kUnfinishedCause;
        case RestoreCode::WorkFolderFailed: return kWorkFolderCause;
        case RestoreCode::WorkFolderRefused:
        case RestoreCode::JournalUnreadable:
        case RestoreCode::TwoSpellings: return RefusalLine(r);
        default: break;
    }
    // A refusal this build has no words of its own for.
    const std::string folder = PathInText(Find(r.cause, R"((/[^:]+))"));
    // Only codes that reach the default case get here, since the other cases return. A path in the
    // cause still gets the folder wording.
    return folder.empty() ? std::string(kUnknownRestoreCause) : FormatText(kFolderRefusedCauseFormat, folder.c_str());
}

std::string WithCause(const std::string& text, const std::string& line) {
    return line.empty() ? text : text + "\n" + line;
}

}  // namespace parlo
