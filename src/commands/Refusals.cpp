/*
 * Picks the folder or file name out of a restore result's cause and puts it into the line for that
 * refusal; other codes give an empty string.
 */
#include "commands/Refusals.h"

#include "commands/ShownText.h"
#include "commands/Texts.h"
#include "commands/Wording.h"

namespace parlo {

std::string RefusalLine(const RestoreResult& result) {
    // The cause begins with the folder or file, then a tab and why (for --verbose).
    const std::string what = result.cause.substr(0, result.cause.find('\t'));
    switch (result.code) {
        case RestoreCode::WorkFolderRefused: return FormatText(kRefusedFolderLine, PathInText(what).c_str());
        case RestoreCode::TwoSpellings: return FormatText(kTwoSpellingsLine, PathInText(what).c_str());
        case RestoreCode::JournalUnreadable: {
            // The name ends right after ".journal", which is 8 characters long: in "a/b.journal:
            // short" it is found at 3, so the first 11 characters, "a/b.journal", are kept.
            const size_t colon = result.cause.find(".journal");
            const std::string file = colon == std::string::npos ? what : result.cause.substr(0, colon + 8);
            return FormatText(kJournalUnreadableLine, PathInText(file).c_str());
        }
        default: return {};
    }
}

}  // namespace parlo
