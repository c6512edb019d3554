/*
 * Splits a multipart body into parts with a state machine over a small buffer. Feed() appends the
 * new bytes and runs Step() until it needs more input or has ended; Step() drops what it has used
 * and passes headers, data and part ends to the sink in that order. Params() takes apart both the
 * content type, from which BoundaryOf() gets the boundary, and the content-disposition line of
 * each part. Call Finish() after the last Feed() to learn whether the body was complete.
 */
#include "service/MultipartReader.h"

#include <vector>

#include "platform/AsciiCase.h"

namespace parlo::service {
namespace {

// Part headers larger than this are not a sensible upload.
constexpr size_t kMaxHeaderBlock = 16 * 1024;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view Unquote(std::string_view s) {
    // Both quotes must be there and be two different characters, so a lone quote is left as it is.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// Parameters of a header value: `type; key=value; key="value"` (also "," between them).
std::vector<std::pair<std::string_view, std::string_view>> Params(std::string_view value) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    size_t pos = 0;
    // The comparison includes the end, so an empty value still gives one empty item and a trailing
    // ";" gives an empty last one.
    while (pos <= value.size()) {
        // Split at ';' or ',' outside quotes.
        size_t end = pos;
        bool quoted = false;
        // In name="a;b" the ";" lies between quotes and does not split. A backslash has no special
        // meaning, so each quote character switches the state.
        while (end < value.size() && (quoted || (value[end] != ';' && value[end] != ','))) {
            if (value[end] == '"') quoted = !quoted;
            ++end;
        }
        std::string_view item = Trim(value.substr(pos, end - pos));
        size_t eq = item.find('=');
        // An item without "=" is stored as a key with an empty value; this is how the leading
        // type, such as form-data, ends up in front().
        if (eq != std::string_view::npos)
            out.emplace_back(Trim(item.substr(0, eq)), Unquote(Trim(item.substr(eq + 1))));
        else
            out.emplace_back(item, std::string_view{});
        pos = end + 1;
    }
    return out;
}

}  // namespace

MultipartReader::MultipartReader(std::string boundary, MultipartSink& sink)
    : delimiter_("\r\n--" + boundary), sink_(sink) {
    // The first delimiter opens the body without a preceding line break; a virtual one lets a
    // single search find every delimiter.
    buffer_ = "\r\n";
}

std::optional<std::string> MultipartReader::BoundaryOf(std::string_view contentType) {
    auto params = Params(contentType);
    if (params.empty() || !EqualNoCase(params.front().first, "multipart/form-data")) return std::nullopt;
    for (size_t i = 1; i < params.size(); ++i) {
        if (EqualNoCase(params[i].first, "boundary")) {
            std::string_view b = params[i].second;
            // A boundary of 70 characters is the longest the multipart standard allows.
            if (b.empty() || b.size() > 70) return std::nullopt;
            return std::string(b);
        }
    }
    return std::nullopt;
}

bool MultipartReader::Fail(const char* why) {
    // The buffer is released as well, so a view into it, such as the headers given to StartPart(),
    // is invalid after this call.
    state_ = State::Failed;
    error_ = why;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return false;
}

bool MultipartReader::Feed(const char* data, size_t size) {
    if (state_ == State::Failed) return false;
    if (state_ == State::Done) return true;  // the epilogue is ignored
    buffer_.append(data, size);
    // One piece may hold several delimiters and parts, so steps run until one returns false, which
    // means waiting, done or failed.
    while (Step()) {}
    return state_ != State::Failed;
}

bool MultipartReader::Step() {
    switch (state_) {
        case State::Preamble: {
            size_t at = buffer_.find(delimiter_);
            if (at == std::string::npos) {
                // Keep only what could still be the start of a delimiter.
                if (buffer_.size() >= delimiter_.size()) buffer_.erase(0, buffer_.size() - delimiter_.size() + 1);
                return false;
            }
            buffer_.erase(0, at + delimiter_.size());
            state_ = State::AfterDelimiter;
            return true;
        }
        case State::AfterDelimiter: {
            size_t pad = 0;  // transport padding before the line break
            while (pad < buffer_.size() && (buffer_[pad] == ' ' || buffer_[pad] == '\t')) ++pad;
            if (pad > 256) return Fail("padding after boundary");
            // Two bytes after the padding decide between the closing "--" and a line break; with
            // fewer, the state is kept and the scan repeats on the next piece.
            if (buffer_.size() < pad + 2) return false;
            if (buffer_.compare(pad, 2, "--") == 0) {
                state_ = State::Done;
                buffer_.clear();
                return false;
            }
            if (buffer_.compare(pad, 2, "\r\n") != 0) return Fail("garbage after boundary");
            buffer_.erase(0, pad + 2);
            state_ = State::Headers;
            return true;
        }
        case State::Headers: {
            if (buffer_.size() < 2) return false;
            if (buffer_.compare(0, 2, "\r\n") == 0) {
                // Boundary line and an empty line: the client's way of ending the body.
                state_ = State::Done;
                buffer_.clear();
                return false;
            }
            size_t end = buffer_.find("\r\n\r\n");
            // The same limit whether the block arrives whole or in pieces: without its end in
            // view, the block is already too long once its end could no longer fit.
            if (end == std::string::npos) {
                // A block of exactly 16384 bytes is allowed. With 16388 bytes buffered and no end
                // found, the end could start at 16385 at the earliest, which is over the limit.
                if (buffer_.size() > kMaxHeaderBlock + 3) return Fail("part header too long");
                return false;
            }
            if (end > kMaxHeaderBlock) return Fail("part header too long");
            // StartPart() reads straight from buffer_, so the headers are erased only after it
            // returns.
            if (!StartPart(std::string_view(buffer_).substr(0, end))) return false;
            buffer_.erase(0, end + 4);
            state_ = State::Data;
            return true;
        }
        case State::Data: {
            size_t at = buffer_.find(delimiter_);
            if (at == std::string::npos) {
                // Everything but a possible delimiter start is data.
                if (buffer_.size() >= delimiter_.size()) {
                    // With a 7-byte delimiter and 100 bytes buffered, 94 go to the sink and 6
                    // stay. This bounds the buffer during long parts, and means one part may reach
                    // the sink in many calls.
                    size_t n = buffer_.size() - delimiter_.size() + 1;
                    if (!sink_.OnPartData(buffer_.data(), n)) return Fail("part data refused");
                    buffer_.erase(0, n);
                }
                return false;
            }
            // The line break before the boundary belongs to the delimiter and is not passed on as
            // data. An empty part gets no OnPartData() call, only its begin and end.
            if (at > 0 && !sink_.OnPartData(buffer_.data(), at)) return Fail("part data refused");
            if (!sink_.OnPartEnd()) return Fail("part refused");
            buffer_.erase(0, at + delimiter_.size());
            state_ = State::AfterDelimiter;
            return true;
        }
        case State::Done:
        case State::Failed: return false;
    }
    return false;
}

bool MultipartReader::StartPart(std::string_view headers) {
    PartHeader part;
    bool haveName = false;
    size_t pos = 0;
    // The block comes without its final line breaks, so the last line ends at the end of the view;
    // pos then passes the size and stops the loop.
    while (pos <= headers.size()) {
        size_t end = headers.find("\r\n", pos);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return Fail("malformed part header");
        // Other headers need only contain a colon; their content is ignored.
        if (!EqualNoCase(Trim(line.substr(0, colon)), "content-disposition")) continue;
        auto params = Params(line.substr(colon + 1));
        if (params.empty() || !EqualNoCase(params.front().first, "form-data")) return Fail("not form-data");
        for (size_t i = 1; i < params.size(); ++i) {
            if (EqualNoCase(params[i].first, "name")) {
                part.name = std::string(params[i].second);
                haveName = true;
            } else if (EqualNoCase(params[i].first, "filename")) {
                part.filename = std::string(params[i].second);
            }
        }
    }
    if (!haveName || part.name.empty()) return Fail("part without a name");
    // Counted before the sink is asked, so a part it refuses is included in partCount().
    ++parts_;
    if (!sink_.OnPartBegin(part)) return Fail("part refused");
    return true;
}

bool MultipartReader::Finish() {
    if (state_ == State::Done) return true;
    // An earlier failure keeps its own message; only a body that stopped too soon gets this one.
    if (state_ != State::Failed) Fail("body ended inside a part");
    return false;
}

}  // namespace parlo::service
