#pragma once
// How a transfer worker ended. The numbers from -1 to -11 are the ones its failure message
// shows as ERRCODE; the others stand for outcomes worded without a number.

namespace parlo {

enum class UploadCode : int {
    Done = 0,
    NoHandle = -1,           // the request's handles cannot be had
    BadAddress = -2,         // the backup host or the path cannot be used
    NotSetUp = -3,           // the request cannot be set up
    HeaderRefused = -4,      // the Content-Type header cannot be added
    NotSent = -5,            // the request cannot be started
    ClosingNotWritten = -6,  // the closing text cannot be written
    NotWritten = -7,         // a part cannot be written, or the request cannot be ended
    ArchiveNotOpened = -8,   // an archive cannot be opened for reading
    ArchiveMissing = -9,     // an archive's status cannot be read
    ArchiveNotRead = -10,    // reading an archive fails
    ServiceRefused = -11,    // the service answered with a status other than 2xx
    LengthUnknown = -100,    // the body length cannot be computed: no connection was made
};

enum class DownloadCode : int {
    Done = 0,
    NoHandle = -1,
    BadAddress = -2,
    NotSetUp = -3,
    NotSent = -5,             // the request cannot be sent (the host cannot be reached)
    NotRead = -7,             // reading the reply body fails, or it ends early
    ArchiveNotOpened = -8,    // the local archive cannot be opened for writing
    UnknownArchive = -9,      // the archive name is not one of the category table's
    NotWritten = -10,         // writing the local archive fails
    ServiceRefused = -11,     // the service answered with a status other than 2xx
    NothingToDownload = -19,  // no chosen category has anything stored
    SizeUnknown = -100,       // the size of the data to fetch cannot be computed
    NotApplied = -101,        // the restore could not apply the archives
    GameFolderBusy = -102,    // another Parlo changes the game folder's folders right now
};

// A restore's refusal travels as this base plus its RestoreCode (CodeConversions.h).
inline constexpr int kNotAppliedBase = -1000;

// The number a failure message shows.
inline int ErrorNumber(UploadCode code) { return static_cast<int>(code); }
inline int ErrorNumber(DownloadCode code) { return static_cast<int>(code); }

}  // namespace parlo
