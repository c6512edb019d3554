#pragma once
// The account display of the main window (usage figures, last upload, which download boxes are
// ticked) and the progress bar width, as pure functions that the GUI and parlo-cli share.
#include <cstdint>
#include <optional>
#include <string>

#include "backup/UploadSelection.h"
#include "net/AccountUsage.h"
#include "transfer/TransferHost.h"

namespace parlo {

class AppContext;
class Prompter;

// The account as the window shows it.
struct AccountDisplay {
    std::string totalText;  // total usage against the upload limit
    std::string addonText;  // stored WTF + Interface, "%.1fM"
    std::string cacheText;  // stored WDB
    std::string fontText;   // stored Fonts
    std::string lastUploadText;
    BoxChoice stored;  // the download side's boxes: ticked where something is stored
};

// Decimal megabytes: bytes times the single-precision 0.000001, one decimal ("18.6M").
std::string MegabyteText(int64_t bytes);
AccountDisplay ComputeAccountDisplay(const AccountUsage& usage, int64_t maxUploadLimit);
// The upload limit as the texts show it: held to [0, 1 PiB], as a stored size is.
int64_t ShownLimit(int64_t maxUploadLimit);

// The last-upload text from a "YYYY-MM-DD hh:mm:ss" value ("2010년 7월 6일 09:05").
std::string FormatLastUpload(const std::string& value);
// What the display shows for the last upload: empty until a reply named it, the no-upload text
// for an empty value, else the formatted value.
std::string LastUploadText(const std::optional<std::string>& lastUpload);

// Width of the painted bar, 0 to 260 (more when done exceeds total).
inline constexpr int kProgressBarWidth = 260;
int ProgressWidth(uint64_t done, int64_t total, ProgressMode mode);

struct AccountAnswer;
// The message of a failed account query: the service's own for "-ERR", else the temporary failure.
void ShowAccountFailure(const AccountAnswer& answer, Prompter& prompter);

// RefreshAccountDisplay's logic: the usage query into `usage` (its failure messages on
// `prompter`), then the display of the values now held, whether the query succeeded or not.
// Runs on the calling thread (the worker's, at the end of a transfer). `queryOk` (optional)
// tells whether the query succeeded.
AccountDisplay RefreshAccountUsage(const AppContext& ctx, AccountUsage& usage, Prompter& prompter,
                                   bool* queryOk = nullptr);

}  // namespace parlo
