/*
 * Gives each restore outcome a fixed English text, a string literal the caller must not free.
 */
#include "backup/RestoreResult.h"

namespace parlo {

const char* RestoreCodeName(RestoreCode code) {
    // The switch has no default label, so a compiler that checks enum switches can warn when a new
    // code has no case here.
    switch (code) {
        case RestoreCode::Done: return "done";
        case RestoreCode::ArchiveRefused: return "archive refused";
        case RestoreCode::UnpackFailed: return "unpack failed";
        case RestoreCode::NoSpace: return "no space";
        case RestoreCode::SnapshotFailed: return "snapshot failed";
        case RestoreCode::FolderInTheWay: return "folder in the way";
        case RestoreCode::CopyFailed: return "copy failed";
        case RestoreCode::Busy: return "busy";
        case RestoreCode::NothingToUndo: return "nothing to undo";
        case RestoreCode::NoOriginal: return "no original";
        case RestoreCode::Unfinished: return "unfinished";
        case RestoreCode::WorkFolderFailed: return "work folder failed";
        case RestoreCode::WorkFolderRefused: return "work folder refused";
        case RestoreCode::JournalUnreadable: return "journal unreadable";
        case RestoreCode::TwoSpellings: return "two spellings";
        case RestoreCode::Cancelled: return "cancelled";
    }
    // Reached when the value matches no case, such as a number cast to RestoreCode, so the result
    // is never null.
    return "unknown";
}

}  // namespace parlo
