/*
 * Turns the account figures the service reports into the texts and ticked boxes of the display,
 * and transfer progress into a bar width. RefreshAccountUsage queries into the caller's usage
 * record, tells a failure through ShowAccountFailure, then lets ComputeAccountDisplay format
 * whatever that record holds. No state is kept here between calls.
 */
#include "commands/AccountDisplay.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/AppContext.h"
#include "backup/BackupCategory.h"
#include "commands/Texts.h"
#include "commands/Wording.h"
#include "net/AccountQueries.h"

namespace parlo {

namespace {

// The single-precision product the display has always used.
float Megabytes(int64_t bytes) { return static_cast<float>(bytes) * 0.000001f; }

// Characters [pos, pos + n) of the value; positions past its end count as empty.
std::string Slice(const std::string& value, size_t pos, size_t n) {
    // substr throws std::out_of_range for a position past the end, so a value cut short has to be
    // caught first.
    return pos < value.size() ? value.substr(pos, n) : std::string();
}

// Going through a number drops a leading zero, so "07" gives 7; empty text gives 0.
int Number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

int64_t ShownLimit(int64_t maxUploadLimit) { return std::clamp<int64_t>(maxUploadLimit, 0, kMaxStoredBytes); }

std::string MegabyteText(int64_t bytes) { return FormatText("%.1fM", static_cast<double>(Megabytes(bytes))); }

std::string FormatLastUpload(const std::string& value) {
    // The fields are taken by fixed position and the separators are not checked. A short value
    // such as "2010-07" gives month 7, day 0 and an empty hour and minute. Hour and minute stay
    // text, so "09" keeps its zero.
    return FormatText(kLastUploadFormat, Slice(value, 0, 4).c_str(), Number(Slice(value, 5, 2)),
                      Number(Slice(value, 8, 2)), Slice(value, 11, 2).c_str(), Slice(value, 14, 2).c_str());
}

std::string LastUploadText(const std::optional<std::string>& lastUpload) {
    if (!lastUpload) return {};
    return lastUpload->empty() ? kNoUploadYetText : FormatLastUpload(*lastUpload);
}

AccountDisplay ComputeAccountDisplay(const AccountUsage& u, int64_t maxUploadLimit) {
    // Each size is held to [0, kMaxStoredBytes], so the sums below cannot overflow.
    const auto stored = [&u](const BackupCategory& c) { return StoredSize(u.storedBytes[c.index]); };
    AccountDisplay d;
    int64_t total = 0;
    for (const BackupCategory* c : kDownloadOrder) total += stored(*c);
    // Integer division cuts the limit to whole megabytes (1999999 bytes show as 1), while the
    // total is passed on with its fraction.
    d.totalText = FormatText(kTotalUsageFormat, static_cast<double>(Megabytes(total)),
                             static_cast<long long>(ShownLimit(maxUploadLimit) / 1000000));
    d.addonText = MegabyteText(stored(kWtf) + stored(kInterface));
    d.cacheText = MegabyteText(stored(kWdb));
    d.fontText = MegabyteText(stored(kFonts));
    d.lastUploadText = LastUploadText(u.lastUpload);
    // Boxes are only ever set here, so where categories share a box, one of them with stored bytes
    // is enough to tick it.
    for (const BackupCategory* c : kDownloadOrder)
        if (stored(*c) > 0) d.stored[c->box] = true;
    return d;
}

// For example, 1 of 3 bytes is 33.3 percent, cut to 33, and 33 * 260 / 100 gives 85.
// PercentLessFive makes that 28 percent and a width of 72. Full ignores both counts.
int ProgressWidth(uint64_t done, int64_t total, ProgressMode mode) {
    int percent = 0;
    if (mode == ProgressMode::Full) {
        percent = 100;
    } else {
        double p = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
        // Truncate toward zero, then keep a signed 16-bit value as the bar always has.
        constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
        // The limits are tested before the cast because converting a double outside the int32_t
        // range is undefined behaviour.
        const int32_t whole = p >= hi   ? std::numeric_limits<int32_t>::max()
                              : p <= lo ? std::numeric_limits<int32_t>::min()
                                        : static_cast<int32_t>(p);
        percent = static_cast<int16_t>(whole);
        if (mode == ProgressMode::PercentLessFive) percent = percent - 5 < 0 ? 0 : percent - 5;
    }
    return percent * kProgressBarWidth / 100;
}

void ShowAccountFailure(const AccountAnswer& answer, Prompter& prompter) {
    if (answer.result.Is(AccountCode::Refused))
        ShowFailure(prompter, answer.message, answer.result.cause);
    else
        ShowFailure(prompter, kTemporaryFailureMessage, answer.result.cause);
}

AccountDisplay RefreshAccountUsage(const AppContext& ctx, AccountUsage& usage, Prompter& prompter, bool* queryOk) {
    const AccountAnswer answer = QueryAccountUsage(ctx.config().backupHost, ctx.GetUserId(), usage);
    const bool ok = answer.result.Is(AccountCode::Ok);
    if (!ok) ShowAccountFailure(answer, prompter);
    if (queryOk) *queryOk = ok;
    return ComputeAccountDisplay(usage, ctx.maxUploadLimit);
}

}  // namespace parlo
