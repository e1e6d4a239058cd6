#pragma once

// What the root runner and its parent say to each other. Plain C++ without Qt, so that the
// runner, which runs as root, carries as little as possible.
//
// Request: a 4-byte big-endian body length, then the body: a 4-byte big-endian field count
// and that many fields, each a 4-byte big-endian length and its bytes. The first field is
// the tool's absolute path, the others its arguments.
// Answer: one line of text: "ready" once when the runner has started, then one of
// "exited <status>", "signaled <signal>", "refused <reason>" or "failed <reason>" a request.
// After the status or signal may come what the tool said on its error stream, as one line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace AuthorizationProtocol {

// Large enough for a tree's worth of paths in one run, small enough that a runaway parent
// cannot make the runner hold much.
inline constexpr std::uint32_t kMaxRequestBytes = 1024 * 1024;
inline constexpr std::uint32_t kMaxFields = 16 * 1024;
inline constexpr std::size_t kMaxAnswerBytes = 1024;

inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kExited = "exited";
inline constexpr std::string_view kSignaled = "signaled";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kFailed = "failed";

// Debian's tools, the only programs the runner starts besides the product's own executables.
inline constexpr std::string_view kCp = "/usr/bin/cp";
inline constexpr std::string_view kRm = "/usr/bin/rm";
inline constexpr std::string_view kMkdir = "/usr/bin/mkdir";
inline constexpr std::string_view kChmod = "/usr/bin/chmod";
inline constexpr std::string_view kChown = "/usr/bin/chown";
inline constexpr std::string_view kKill = "/usr/bin/kill";
inline constexpr std::string_view kKillall = "/usr/bin/killall";
inline constexpr std::string_view kSystemctl = "/usr/bin/systemctl";
// Refreshes an icon theme's cache (only the hicolor theme's, where the suite puts its icon).
inline constexpr std::string_view kGtkUpdateIconCache = "/usr/bin/gtk-update-icon-cache";
inline constexpr std::array<std::string_view, 9> kAllowedTools = {kCp,   kRm,     kMkdir,     kChmod,
                                                                  kChown, kKill, kKillall, kSystemctl,
                                                                  kGtkUpdateIconCache};

// The systemctl verbs the runner passes on, and the options it lets go before the units.
inline constexpr std::array<std::string_view, 7> kSystemctlVerbs = {
    "start", "stop", "enable", "disable", "daemon-reload", "reset-failed", "is-failed"};
inline constexpr std::array<std::string_view, 2> kSystemctlOptions = {"--now", "--quiet"};

inline bool isAllowedTool(std::string_view path)
{
    for (std::string_view tool : kAllowedTools) {
        if (tool == path)
            return true;
    }
    return false;
}

inline void appendBigEndian(std::string& out, std::uint32_t value)
{
    out.push_back(char((value >> 24) & 0xff));
    out.push_back(char((value >> 16) & 0xff));
    out.push_back(char((value >> 8) & 0xff));
    out.push_back(char(value & 0xff));
}

inline std::uint32_t readBigEndian(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

// The whole request, length prefix included.
inline std::string encodeRequest(const std::vector<std::string>& fields)
{
    std::string body;
    appendBigEndian(body, std::uint32_t(fields.size()));
    for (const std::string& field : fields) {
        appendBigEndian(body, std::uint32_t(field.size()));
        body += field;
    }
    std::string request;
    appendBigEndian(request, std::uint32_t(body.size()));
    return request + body;
}

// The fields of a request body; false when the body does not hold exactly its fields.
inline bool decodeBody(std::string_view body, std::vector<std::string>* fields)
{
    fields->clear();
    if (body.size() < 4)
        return false;
    const std::uint32_t count = readBigEndian(body.data());
    if (count == 0 || count > kMaxFields)
        return false;
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body.size() - at < 4)
            return false;
        const std::uint32_t length = readBigEndian(body.data() + at);
        at += 4;
        if (body.size() - at < length)
            return false;
        fields->emplace_back(body.substr(at, length));
        at += length;
    }
    return at == body.size();
}

}
