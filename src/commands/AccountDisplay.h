#pragma once
// The account display of the main window (1018-1022, check boxes 1007-1009) and the progress
// bar width, as pure functions that the GUI and parlo-cli share.
#include <cstdint>
#include <string>

#include "net/AccountUsage.h"
#include "transfer/TransferHost.h"

namespace parlo {

class AppContext;
class Prompter;

struct AccountDisplay {
    std::string totalText;       // 1018 "총사용량:%.1fM/%dM"
    std::string addonText;       // 1019 WTF + Interface, "%.1fM"
    std::string cacheText;       // 1020 WDB
    std::string fontText;        // 1021 Fonts
    std::string lastUploadText;  // 1022
    bool addonChecked = false;   // 1007: Interface or WTF stored
    bool cacheChecked = false;   // 1008: WDB stored
    bool fontChecked = false;    // 1009: Fonts stored
};

// Decimal megabytes: bytes times the single-precision 0.000001, one decimal ("18.6M").
std::string MegabyteText(int64_t bytes);
AccountDisplay ComputeAccountDisplay(const AccountUsage& usage, int64_t maxUploadLimit);

// Width of the painted bar, 0 to 260 (more when done exceeds total).
inline constexpr int kProgressBarWidth = 260;
int ProgressWidth(uint64_t done, int64_t total, ProgressMode mode);

// RefreshAccountDisplay's logic: QueryAccountUsage into `usage` (its messages on `prompter`),
// then the display of the values now held, whether the query succeeded or not. Runs on the
// calling thread (the worker's, at the end of a transfer). `queryOk` (optional) tells whether
// the query succeeded.
AccountDisplay RefreshAccountUsage(const AppContext& ctx, AccountUsage& usage, Prompter& prompter,
                                   bool* queryOk = nullptr);

}  // namespace parlo
