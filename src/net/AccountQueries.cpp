#include "net/AccountQueries.h"

#include <cstdlib>

#include "net/Http.h"
#include "net/MemberLogin.h"
#include "net/TextHelpers.h"
#include "platform/Prompter.h"

namespace parlo {

namespace {

// Items, keys and values are cut to 49 characters, as the reply grammar has it.
constexpr size_t kPieceLimit = 50;
constexpr size_t kUsageSkip = 7;   // "+OK" and four characters ("<br>")
constexpr size_t kErrorSkip = 15;  // what the service puts in front of an "-ERR" message

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Decimal with optional leading white space and sign; no digits gives 0.
int64_t DecimalValue(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::string ErrorMessage(const std::string& reply) {
    return reply.size() > kErrorSkip ? reply.substr(kErrorSkip) : std::string();
}

// "%N.Ns": at most N characters, padded with spaces on the left to N.
std::string Field(const std::string& text, size_t width) {
    std::string t = text.substr(0, width);
    return std::string(width - t.size(), ' ') + t;
}

std::string AccountUrl(const std::string& backupHost) { return "http://" + backupHost + kAccountPath; }

// Characters [pos, pos + n) of the value; positions past its end count as empty.
std::string Slice(const std::string& value, size_t pos, size_t n) {
    return pos < value.size() ? value.substr(pos, n) : std::string();
}

}  // namespace

std::string FormatLastUpload(const std::string& value) {
    const std::string year = Slice(value, 0, 4);
    const int month = static_cast<int>(DecimalValue(Slice(value, 5, 2)));
    const int day = static_cast<int>(DecimalValue(Slice(value, 8, 2)));
    const std::string hour = Slice(value, 11, 2);
    const std::string minute = Slice(value, 14, 2);
    return Field(year, 4) + "년 " + std::to_string(month) + "월 " + std::to_string(day) + "일 " + Field(hour, 2) + ":" +
           Field(minute, 2);
}

bool ApplyUsageReply(const std::string& reply, AccountUsage& usage, Prompter& prompter) {
    if (StartsWith(reply, "+OK")) {
        const std::string items = reply.size() > kUsageSkip ? reply.substr(kUsageSkip) : std::string();
        const int count = SplitToken(items, "|", 0, nullptr, kPieceLimit);
        for (int i = 0; i < count; ++i) {
            std::string item, key, value;
            SplitToken(items, "|", i, &item, kPieceLimit);
            SplitToken(item, "=", 0, &key, kPieceLimit);
            SplitToken(item, "=", 1, &value, kPieceLimit);
            if (key == "Fonts") usage.fontsBytes = DecimalValue(value);
            else if (key == "Interface") usage.interfaceBytes = DecimalValue(value);
            else if (key == "WDB") usage.wdbBytes = DecimalValue(value);
            else if (key == "WTF") usage.wtfBytes = DecimalValue(value);
            else if (key == "LASTUPLOAD") usage.lastUploadText = value.empty() ? kNoUploadYetText : FormatLastUpload(value);
        }
        return true;
    }
    if (StartsWith(reply, "-ERR")) prompter.Message(ErrorMessage(reply), MessageKind::Failure);
    else prompter.Message(kTemporaryFailureMessage, MessageKind::Failure);
    return false;
}

bool QueryAccountUsage(const std::string& backupHost, const std::string& userId, AccountUsage& usage,
                       Prompter& prompter) {
    const std::string body = "mode=du&id=" + PercentEncode(userId);
    std::optional<std::string> reply = HttpRequest(AccountUrl(backupHost), 2, body.c_str());
    if (!reply) {
        prompter.Message(kTemporaryFailureMessage, MessageKind::Failure);
        return false;
    }
    return ApplyUsageReply(*reply, usage, prompter);
}

bool ReadCapacityReply(const std::string& reply) {
    if (!StartsWith(reply, "+OK")) return false;
    const size_t percent = reply.find('%');
    const long p = percent == std::string::npos ? -1 : static_cast<long>(percent);
    const long start = p - 2 < 0 ? 0 : p - 2;
    const int64_t used = DecimalValue(reply.substr(static_cast<size_t>(start), 2));
    return 100 - used > 10;
}

bool QueryUploadCapacity(const std::string& backupHost) {
    std::optional<std::string> reply = HttpRequest(AccountUrl(backupHost), 2, "mode=freespace");
    return reply && ReadCapacityReply(*reply);
}

bool RequestRemoveAll(const std::string& backupHost, const std::string& userId, Prompter& prompter, bool* removed) {
    if (removed) *removed = false;
    const std::string body = "mode=removeall&id=" + PercentEncode(userId);
    std::optional<std::string> reply = HttpRequest(AccountUrl(backupHost), 2, body.c_str());
    if (!reply) {
        prompter.Message(kTemporaryFailureMessage, MessageKind::Failure);
        return false;
    }
    if (StartsWith(*reply, "+OK")) {
        prompter.Message(kRemoveAllDoneMessage, MessageKind::Completion);
        if (removed) *removed = true;
    } else if (StartsWith(*reply, "-ERR")) {
        prompter.Message(ErrorMessage(*reply), MessageKind::Failure);
    } else {
        prompter.Message(kTemporaryFailureMessage, MessageKind::Failure);
    }
    return true;
}

}  // namespace parlo
