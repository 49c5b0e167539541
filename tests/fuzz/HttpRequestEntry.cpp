// The web service's request assembler under fuzzed connections. The input's first byte says
// how many pieces to cut (its low three bits) and whether the peer then finishes sending (bit
// 3); a little-endian 16-bit length per piece follows, and the rest is what the peer sends. The
// pieces are appended as a connection receives them, and the outcome must not depend on them.
#include "FuzzEntries.h"

#include "web/HttpRequestAssembler.h"

#include <cstdlib>
#include <vector>

namespace vantrel::fuzz {
namespace {

using Result = HttpRequestAssembler::Result;

// Appends the pieces, then the peer's finish, until the assembler has an outcome.
Result assemble(const std::vector<QByteArrayView>& pieces, bool peerFinished)
{
    HttpRequestAssembler assembler;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        Result result = assembler.append(pieces[i], last && peerFinished);
        if (result.kind != Result::Kind::needMore)
            return result;
    }
    return Result::needMore();
}

bool sameOutcome(const Result& a, const Result& b)
{
    return a.kind == b.kind && a.status == b.status && a.request.method == b.request.method &&
           a.request.target == b.request.target && a.request.body == b.request.body &&
           a.request.headerLines == b.request.headerLines;
}

} // namespace

void httpRequest(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const auto control = std::uint8_t(input[0]);
    const int cuts = control & 0x7;
    const bool peerFinished = control & 0x8;
    input = input.sliced(1);

    const std::vector<QByteArrayView> pieces = cutInto(input, cuts);

    const Result result = assemble(pieces, peerFinished);
    if (result.kind == Result::Kind::request) {
        const HttpRequest& request = result.request;
        if (request.body.size() != contentLength(request.headerLines))
            std::abort(); // the body is exactly the announced length
    }
    // Cut anywhere below the head limit, the same bytes give the same outcome.
    if (input.size() <= HttpRequestAssembler::headLimit &&
        !sameOutcome(result, assemble({input}, peerFinished)))
        std::abort();
}

} // namespace vantrel::fuzz
