// The service's multipart reader. Input: a content type line, "\n", then the body.
// Checks: the outcome does not depend on how the body is cut into pieces (whole, or in small
// pieces of varying size), the sink sees parts in order, and a finished body has complete parts.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/Adapters.h"
#include "fuzz/FuzzCheck.h"

using namespace parlo::fuzz;

namespace {

bool Same(const MultipartSeen& a, const MultipartSeen& b) {
    if (a.fed != b.fed || a.finished != b.finished || a.partCount != b.partCount || a.parts.size() != b.parts.size())
        return false;
    for (size_t i = 0; i < a.parts.size(); ++i) {
        const PartSeen &x = a.parts[i], &y = b.parts[i];
        if (x.name != y.name || x.filename != y.filename || x.data != y.data || x.ended != y.ended) return false;
    }
    return true;
}

void CheckOne(const MultipartSeen& seen) {
    Check(seen.misorder.empty(), "sink called out of order", seen.misorder);
    Check(seen.partCount == static_cast<int>(seen.parts.size()), "part count differs from the parts begun");
    if (seen.finished) {
        Check(seen.fed, "finished after a refused piece");
        for (const PartSeen& p : seen.parts) Check(p.ended, "finished with a part still open", p.name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nl = input.find('\n');
    std::string_view contentType = input.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

    std::optional<std::string> boundary = BoundaryOf(contentType);
    if (boundary) Check(!boundary->empty() && boundary->size() <= 70, "boundary of 1 to 70 characters", *boundary);
    const std::string b = boundary ? *boundary : "AaB03x";

    MultipartSeen whole = ReadMultipart(b, body, {body.size()});
    CheckOne(whole);
    MultipartSeen cut = ReadMultipart(b, body, PiecesFor(body));
    CheckOne(cut);
    Check(Same(whole, cut), "the outcome depends on how the body is cut into pieces");
    return 0;
}
