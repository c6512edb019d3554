/*
 * Asks the backup service's account endpoint for storage use, free space or the removal of
 * everything, and turns its text replies into account codes. A query builds a form, posts it
 * through Ask, hands the reply text to its Read function and lets Answer settle the final code and
 * cause. The Read functions work on text alone, without the network. No state is kept between
 * calls; usage figures go straight into the caller's object.
 */
#include "net/AccountQueries.h"

#include <algorithm>
#include <cstdlib>

#include "net/Http.h"
#include "net/TextHelpers.h"

namespace parlo {

namespace {

// Items, keys and values are cut to 49 characters, as the reply grammar has it.
constexpr size_t kPieceLimit = 50;
constexpr size_t kUsageSkip = protocol::kReplyOk.size() + protocol::kReplyBreak.size();  // not examined
constexpr size_t kErrorSkip = protocol::kErrorLeadLength;  // what the service puts in front of an "-ERR" message
// Just past what the usage reader accepts: a longer reply reads as one with no items.
constexpr size_t kReplyCap = kSplitTokenMaxText + 1;

// A text shorter than the prefix does not match: compare clamps the length instead of throwing.
bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Decimal with optional leading white space and sign; no digits gives 0. Beyond the range it
// saturates (strtoll clamps).
int64_t DecimalValue(std::string_view text) { return std::strtoll(std::string(text).c_str(), nullptr, 10); }

std::string AccountUrl(const std::string& backupHost) {
    return "http://" + backupHost + std::string(protocol::kAccountPath);
}

// A null userId leaves the id field out. The id is percent-encoded so that a "&" or "=" in it
// cannot start another field.
std::string Form(std::string_view mode, const std::string* userId = nullptr) {
    // Appended piece by piece: GCC 12 warns (-Wrestrict) about the chained operator+ here.
    std::string form(protocol::kModeField);
    form.append("=").append(mode);
    if (userId) form.append("&").append(protocol::kIdField).append("=").append(PercentEncode(*userId));
    return form;
}

HttpReply Ask(const std::string& backupHost, const std::string& form) {
    return HttpRequest(AccountUrl(backupHost), HttpVerb::Post, form, kReplyCap);
}

// What an exchange without a usable "+OK" comes to, with its cause.
AccountAnswer Answer(const HttpReply& reply, AccountAnswer read) {
    // Must come first: without text the callers pass a default-made `read`, which means nothing.
    if (!reply.text) return {{AccountCode::NoReply, ReplyCause(reply, "no reply text")}, {}};
    // Overrides what was read, so a cut reply is Unreadable even if it begins with "+OK". A
    // transfer that failed in another way but left text is still judged by that text.
    if (reply.result.Is(HttpCode::Cut)) return {{AccountCode::Unreadable, ReplyCause(reply, "reply too long")}, {}};
    switch (read.result.code) {
        case AccountCode::Ok: break;
        case AccountCode::Full: read.result.cause = ReplyCause(reply, "the service is too full for an upload"); break;
        case AccountCode::Refused: read.result.cause = ReplyCause(reply, "the service answered -ERR"); break;
        case AccountCode::Unreadable:
        case AccountCode::NoReply: read.result.cause = ReplyCause(reply, "reply not understood"); break;
    }
    return read;
}

AccountAnswer RefusalOrUnreadable(const std::string& reply) {
    if (StartsWith(reply, protocol::kReplyError))
        return {AccountCode::Refused,
                reply.size() > kErrorSkip ? ServiceText(reply.substr(kErrorSkip)) : std::string()};
    return {AccountCode::Unreadable, {}};
}

}  // namespace

int64_t StoredSize(int64_t reported) { return std::clamp<int64_t>(reported, 0, kMaxStoredBytes); }

AccountAnswer ReadUsageReply(const std::string& reply, AccountUsage& usage) {
    if (!StartsWith(reply, protocol::kReplyOk)) return RefusalOrUnreadable(reply);
    // The length test keeps substr from throwing on a bare "+OK", which simply has no items.
    const std::string_view items = reply.size() > kUsageSkip ? std::string_view(reply).substr(kUsageSkip) : "";
    const auto pieces = SplitPieces(items, protocol::kUsageItemSeparator);
    if (!pieces) return {AccountCode::Ok, {}};
    for (std::string_view piece : *pieces) {
        // `parts` is used unchecked, so a piece cut to kPieceLimit must stay within what
        // SplitPieces accepts.
        const auto parts = SplitPieces(CutPiece(piece, kPieceLimit), "=");
        const std::string_view key = parts->empty() ? "" : CutPiece((*parts)[0], kPieceLimit);
        const std::string_view value = parts->size() < 2 ? "" : CutPiece((*parts)[1], kPieceLimit);
        // A repeated key overwrites the earlier size, and a missing or non-numeric value stores 0.
        // An oversized number saturates in DecimalValue, then StoredSize brings it down to
        // kMaxStoredBytes.
        for (size_t i = 0; i < protocol::kArchives.size(); ++i)
            if (key == protocol::kArchives[i].usageKey) usage.storedBytes[i] = StoredSize(DecimalValue(value));
        // A key without a value stores an empty string, which still differs from the unset
        // optional.
        if (key == protocol::kLastUploadKey) usage.lastUpload = std::string(value);
    }
    return {AccountCode::Ok, {}};
}

AccountAnswer QueryAccountUsage(const std::string& backupHost, const std::string& userId, AccountUsage& usage) {
    const HttpReply reply = Ask(backupHost, Form(protocol::kModeUsage, &userId));
    return Answer(reply, reply.text ? ReadUsageReply(*reply.text, usage) : AccountAnswer{});
}

AccountCode ReadCapacityReply(const std::string& reply) {
    if (!StartsWith(reply, protocol::kReplyOk))
        return StartsWith(reply, protocol::kReplyError) ? AccountCode::Refused : AccountCode::Unreadable;
    const size_t percent = reply.find(protocol::kPercentSign);
    const long p = percent == std::string::npos ? -1 : static_cast<long>(percent);
    // Takes the two characters before the sign: "+OK 7%" has it at index 5, so start is 3 and " 7"
    // reads as 7. With no sign, p is -1 and "+O" is read, which has no digits and gives 0.
    const long start = p - 2 < 0 ? 0 : p - 2;
    const int64_t used = DecimalValue(std::string_view(reply).substr(static_cast<size_t>(start), 2));
    // More than 10 percent must be left: 89 used leaves 11 and is Ok, 90 leaves 10 and is Full.
    return 100 - used > 10 ? AccountCode::Ok : AccountCode::Full;
}

Result<AccountCode> QueryUploadCapacity(const std::string& backupHost) {
    const HttpReply reply = Ask(backupHost, Form(protocol::kModeFreeSpace));
    AccountAnswer read;
    if (reply.text) read.result = ReadCapacityReply(*reply.text);
    // Only the code and cause go back; the text of a refusal is not kept here.
    return Answer(reply, read).result;
}

AccountAnswer ReadRemoveAllReply(const std::string& reply) {
    // The prefix alone decides; whatever follows "+OK" is ignored.
    if (StartsWith(reply, protocol::kReplyOk)) return {AccountCode::Ok, {}};
    return RefusalOrUnreadable(reply);
}

AccountAnswer RequestRemoveAll(const std::string& backupHost, const std::string& userId) {
    const HttpReply reply = Ask(backupHost, Form(protocol::kModeRemoveAll, &userId));
    return Answer(reply, reply.text ? ReadRemoveAllReply(*reply.text) : AccountAnswer{});
}

}  // namespace parlo
