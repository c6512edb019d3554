#pragma once
// Streaming reader of a multipart/form-data body. Bytes are pushed in as they arrive, in pieces of
// any size; part data is handed on as it is found, so that memory use does not grow with the body.
//
// Tolerant of the form the client sends: the boundary may follow a comma instead of a semicolon in
// the content type, header names in any case, and the body may end with the boundary line and an
// empty line instead of the closing "--boundary--".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parlo::service {

struct PartHeader {
    std::string name;      // the form field name of content-disposition
    std::string filename;  // may be empty
};

class MultipartSink {
public:
    virtual ~MultipartSink() = default;
    // Each returns false to refuse; the reader then fails.
    virtual bool OnPartBegin(const PartHeader& header) = 0;
    virtual bool OnPartData(const char* data, size_t size) = 0;
    virtual bool OnPartEnd() = 0;
};

class MultipartReader {
public:
    MultipartReader(std::string boundary, MultipartSink& sink);

    // False once the body is malformed or the sink refused; later calls do nothing.
    bool Feed(const char* data, size_t size);
    // True when the body ended properly after complete parts.
    bool Finish();

    bool failed() const { return state_ == State::Failed; }
    int partCount() const { return parts_; }
    const std::string& error() const { return error_; }

    // The boundary parameter of a multipart/form-data content type ("," or ";" before it,
    // optionally quoted), or nothing when the type is not multipart/form-data or has no boundary.
    static std::optional<std::string> BoundaryOf(std::string_view contentType);

private:
    enum class State { Preamble, AfterDelimiter, Headers, Data, Done, Failed };

    bool Fail(const char* why);
    bool Step();  // one transition on buffer_; false when more input is needed
    bool StartPart(std::string_view headers);

    std::string delimiter_;  // CR LF "--" boundary
    MultipartSink& sink_;
    std::string buffer_;
    State state_ = State::Preamble;
    int parts_ = 0;
    std::string error_;
};

}  // namespace parlo::service
