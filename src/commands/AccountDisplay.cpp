#include "commands/AccountDisplay.h"

#include <cstdio>
#include <limits>

#include "app/AppContext.h"
#include "net/AccountQueries.h"

namespace parlo {

namespace {

std::string OneDecimal(float megabytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(megabytes));
    return buf;
}

// The single-precision product the display has always used.
float Megabytes(int64_t bytes) { return static_cast<float>(bytes) * 0.000001f; }

}  // namespace

std::string MegabyteText(int64_t bytes) { return OneDecimal(Megabytes(bytes)) + "M"; }

AccountDisplay ComputeAccountDisplay(const AccountUsage& u, int64_t maxUploadLimit) {
    AccountDisplay d;
    const int64_t total = u.fontsBytes + u.interfaceBytes + u.wdbBytes + u.wtfBytes;
    d.totalText = "총사용량:" + OneDecimal(Megabytes(total)) + "M/" + std::to_string(maxUploadLimit / 1000000) + "M";
    d.addonText = MegabyteText(u.wtfBytes + u.interfaceBytes);
    d.cacheText = MegabyteText(u.wdbBytes);
    d.fontText = MegabyteText(u.fontsBytes);
    d.lastUploadText = u.lastUploadText;
    d.addonChecked = u.interfaceBytes > 0 || u.wtfBytes > 0;
    d.cacheChecked = u.wdbBytes > 0;
    d.fontChecked = u.fontsBytes > 0;
    return d;
}

int ProgressWidth(uint64_t done, int64_t total, ProgressMode mode) {
    int percent = 0;
    if (mode == ProgressMode::Full) {
        percent = 100;
    } else {
        double p = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
        // Truncate toward zero, then keep a signed 16-bit value as the bar always has.
        constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
        const int32_t whole = p >= hi ? std::numeric_limits<int32_t>::max()
                              : p <= lo ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(p);
        percent = static_cast<int16_t>(whole);
        if (mode == ProgressMode::PercentLessFive) percent = percent - 5 < 0 ? 0 : percent - 5;
    }
    return percent * kProgressBarWidth / 100;
}

AccountDisplay RefreshAccountUsage(const AppContext& ctx, AccountUsage& usage, Prompter& prompter, bool* queryOk) {
    const bool ok = QueryAccountUsage(ctx.config().backupHost, ctx.GetUserId(), usage, prompter);
    if (queryOk) *queryOk = ok;
    return ComputeAccountDisplay(usage, ctx.maxUploadLimit);
}

}  // namespace parlo
