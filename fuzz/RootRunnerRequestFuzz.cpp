// The root runner's request decoding: the runner is root and its requests come from a
// user's process, so any body must decode to exactly its fields or be refused, and what
// decodes must encode back to the same bytes.
#include "platform/AuthorizationProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    if (!AuthorizationProtocol::decodeBody(body, &fields))
        return 0;
    const std::string request = AuthorizationProtocol::encodeRequest(fields);
    if (request.size() != size + 4 || std::string_view(request).substr(4) != body)
        std::abort();
    return 0;
}
