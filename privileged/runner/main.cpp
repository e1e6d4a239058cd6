// kavro-root-runner: runs single system tools as root for the process that started it
// (through pkexec, or directly when that process is root itself).
//
// It reads one request at a time from its standard input (the tool path and its
// arguments), checks them against its own rules, runs the tool without a shell and answers
// its exit status, with what the tool said on its error stream, on its standard output; it
// ends when its input closes. Nothing here
// trusts its parent beyond what the rules allow: only Debian's tools at their fixed paths,
// with their paths after "--", and executables of the product that only root can change.

#include "platform/AuthorizationProtocol.h"
#include "platform/ChildSpawn.h"
#include "platform/DescriptorWrites.h"
#include "platform/TestRootTrust.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace proto = AuthorizationProtocol;

namespace {

// Reads exactly size bytes: 1 when read, 0 at a clean end of input before the first byte,
// -1 when the input ends or fails in the middle.
int readFull(int fd, char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n == 0) {
            return done == 0 ? 0 : -1;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return 1;
}

bool discard(int fd, std::uint64_t size)
{
    char buffer[64 * 1024];
    while (size > 0) {
        const std::size_t chunk = size < sizeof buffer ? std::size_t(size) : sizeof buffer;
        if (readFull(fd, buffer, chunk) != 1)
            return false;
        size -= chunk;
    }
    return true;
}

bool answer(int fd, std::string_view kind, const std::string& detail = {})
{
    std::string line(kind);
    if (!detail.empty())
        line += ' ' + detail;
    line += '\n';
    return writeWhole(fd, line.data(), line.size());
}

// The test root the runner works in: empty unless a root process started the runner
// directly with KAVRO_ROOT; through pkexec the environment is the one pkexec made.
std::string testRoot()
{
    const char* root = std::getenv("KAVRO_ROOT");
    if (!root || std::getenv("PKEXEC_UID"))
        return {};
    return root;
}

// A machine path under the test root.
std::string machinePath(const std::string& absolutePath)
{
    std::string root = testRoot();
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + absolutePath;
}

// The product's programs folder.
std::string programsFolder()
{
    return machinePath("/opt/kavro");
}

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

bool isDecimal(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isOneOf(const std::string& text, std::initializer_list<std::string_view> options)
{
    for (std::string_view option : options) {
        if (text == option)
            return true;
    }
    return false;
}

// Only root can change it: owned by root, writable by nobody else.
bool onlyRootWrites(const struct stat& st)
{
    if (st.st_uid != 0 || (st.st_mode & S_IWOTH))
        return false;
    return !(st.st_mode & S_IWGRP) || st.st_gid == 0;
}

// An executable added at run time (the old uninstaller): a regular executable file inside
// the programs folder, whose every folder from there down only root can change. Answers
// the resolved path to run, or an empty text.
std::string checkedProductExecutable(const std::string& path)
{
    char resolvedRoot[PATH_MAX];
    char resolvedTool[PATH_MAX];
    if (!::realpath(programsFolder().c_str(), resolvedRoot) || !::realpath(path.c_str(), resolvedTool))
        return {};
    const std::string root(resolvedRoot);
    const std::string tool(resolvedTool);
    if (tool.size() <= root.size() + 1 || tool.compare(0, root.size(), root) != 0 || tool[root.size()] != '/')
        return {};
    struct stat st {};
    if (::stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR) || !onlyRootWrites(st))
        return {};
    std::string folder = tool;
    while (folder.size() > root.size()) {
        folder.erase(folder.rfind('/'));
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !onlyRootWrites(st))
            return {};
    }
    return tool;
}

// Under a test root a tool that acts on the whole machine (systemctl, killall) is never the
// machine's own: the test puts a stand-in at the same path below its root, root's and
// writable by root alone from the root down, reached without a link. Answers its path, or
// an empty text.
std::string checkedStandIn(std::string_view tool)
{
    const std::string standIn = machinePath(std::string(tool));
    const std::size_t rootLength = standIn.size() - tool.size();
    for (std::size_t end = standIn.find('/', rootLength + 1);; end = standIn.find('/', end + 1)) {
        const bool last = end == std::string::npos;
        const std::string path = last ? standIn : standIn.substr(0, end);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !onlyRootWrites(st))
            return {};
        if (last)
            return S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) ? standIn : std::string();
        if (!S_ISDIR(st.st_mode))
            return {};
    }
}

// The tool to start for an allowed tool path: under a test root, the stand-in of a tool
// that acts on the whole machine; empty when there is none.
std::string programFor(std::string_view tool)
{
    if (testRoot().empty() || (tool != proto::kSystemctl && tool != proto::kKillall))
        return std::string(tool);
    return checkedStandIn(tool);
}

// The arguments up to "--" must be the tool's own options (or its one mode or owner text),
// and every argument after it an absolute path.
std::string checkFileToolArguments(const std::string& tool, const std::vector<std::string>& fields)
{
    std::size_t separator = 0;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (fields[i] == "--") {
            separator = i;
            break;
        }
    }
    if (separator == 0)
        return "paths must follow --";
    if (separator + 1 == fields.size())
        return "no path";
    for (std::size_t i = separator + 1; i < fields.size(); ++i) {
        if (!isAbsolute(fields[i]))
            return "relative path";
    }
    for (std::size_t i = 1; i < separator; ++i) {
        const std::string& arg = fields[i];
        bool allowed = false;
        if (tool == proto::kCp)
            // "--link" makes hard links in place of copies: a folder kept through an upgrade.
            allowed = isOneOf(arg, {"-Rfp", "-Rfpn", "-a", "--link"});
        else if (tool == proto::kRm)
            allowed = isOneOf(arg, {"-Rdf"});
        else if (tool == proto::kMkdir)
            allowed = isOneOf(arg, {"-p"});
        else if (tool == proto::kChmod)
            allowed = (i == 1 && arg == "-R") || (i + 1 == separator && isDecimal(arg) && arg.size() <= 5 &&
                                                   arg.find_first_of("89") == std::string::npos);
        else if (tool == proto::kChown)
            allowed = (i == 1 && isOneOf(arg, {"-h", "-Rh"})) ||
                      (i + 1 == separator && i > 1 && !arg.empty() && arg.front() != '-');
        if (!allowed)
            return "option not allowed";
    }
    return {};
}

// Why a request is refused; empty when it may run.
std::string refusal(const std::vector<std::string>& fields, std::string* program)
{
    for (const std::string& field : fields) {
        if (field.find('\0') != std::string::npos)
            return "embedded NUL";
    }
    const std::string& tool = fields.front();
    if (!isAbsolute(tool))
        return "relative path";
    *program = tool;
    if (tool == proto::kCp || tool == proto::kRm || tool == proto::kMkdir || tool == proto::kChmod ||
        tool == proto::kChown)
        return checkFileToolArguments(tool, fields);
    if (tool == proto::kKill) {
        // Only positive process ids: -1 would reach every process.
        if (fields.size() < 3 || fields[1] != "--")
            return "process ids must follow --";
        for (std::size_t i = 2; i < fields.size(); ++i) {
            if (!isDecimal(fields[i]) || std::strtoul(fields[i].c_str(), nullptr, 10) <= 1 ||
                std::strtoul(fields[i].c_str(), nullptr, 10) > INT_MAX)
                return "bad process id";
        }
        return {};
    }
    if (tool == proto::kKillall) {
        if (fields.size() != 3 || fields[1] != "--" || fields[2].empty())
            return "one name must follow --";
        *program = programFor(tool);
        return program->empty() ? "no stand-in for killall under the test root" : "";
    }
    if (tool == proto::kGtkUpdateIconCache) {
        if (fields.size() != 5 || fields[1] != "--force" || fields[2] != "--quiet" || fields[3] != "--" ||
            fields[4] != machinePath("/usr/share/icons/hicolor"))
            return "only the hicolor theme's cache";
        return {};
    }
    if (tool == proto::kSystemctl) {
        bool knownVerb = false;
        for (std::string_view verb : proto::kSystemctlVerbs)
            knownVerb = knownVerb || (fields.size() >= 2 && fields[1] == verb);
        if (!knownVerb)
            return "verb not allowed";
        std::size_t i = 2;
        const auto isOption = [](const std::string& field) {
            for (std::string_view option : proto::kSystemctlOptions) {
                if (field == option)
                    return true;
            }
            return false;
        };
        while (i < fields.size() && isOption(fields[i]))
            ++i;
        if (i < fields.size() && fields[i++] != "--")
            return "units must follow --";
        for (; i < fields.size(); ++i) {
            if (fields[i].empty() || fields[i].front() == '-' || fields[i].find('/') != std::string::npos)
                return "bad unit name";
        }
        *program = programFor(tool);
        return program->empty() ? "no stand-in for systemctl under the test root" : "";
    }
    *program = checkedProductExecutable(tool);
    if (program->empty())
        return "tool not allowed";
    return {};
}

// What a tool said on its error stream, as one line of the answer: its lines joined, control
// characters made spaces, cut to a size the parent reads.
std::string reasonLine(const std::string& errors)
{
    constexpr std::size_t kMaxReason = 480;
    std::string line;
    bool space = false;
    for (char c : errors) {
        const bool blank = static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ';
        if (blank) {
            space = !line.empty();
            continue;
        }
        if (space)
            line += ' ';
        space = false;
        line += c;
        if (line.size() >= kMaxReason)
            break;
    }
    return line;
}

// The tool's error stream goes to a memory file, read once the tool has ended (a program the
// tool leaves behind cannot hold the answer back), then to the runner's own error stream.
std::string takeErrors(int fd)
{
    std::string errors;
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return errors;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Only the start is answered; the whole still reaches the runner's error stream.
        if (errors.size() < 64 * 1024)
            errors.append(buffer, std::size_t(n));
        writeWhole(2, buffer, std::size_t(n));
    }
    return errors;
}

// Runs the tool with a fixed environment (and the test root it was given), its input from
// /dev/null, its output on the runner's error stream and its errors kept for the answer.
void run(int out, const std::string& program, const std::vector<std::string>& fields)
{
    std::vector<char*> argv;
    argv.reserve(fields.size() + 1);
    for (const std::string& field : fields)
        argv.push_back(const_cast<char*>(field.c_str()));
    argv[0] = const_cast<char*>(program.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    // A tool of the product started under a test root (the old uninstaller) works there too,
    // never on the machine, with the sanitizer settings of the test that started the runner.
    const std::string root = testRoot();
    if (!root.empty()) {
        variables.push_back("KAVRO_ROOT=" + root);
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                variables.push_back(std::string(name) + '=' + value);
        }
    }
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    const int errors = ::memfd_create("tool-errors", MFD_CLOEXEC);
    pid_t pid = 0;
    const int error = ChildSpawn::start(&pid, argv.data(), environment.data(), {{2, errors < 0 ? 2 : errors}});
    if (error != 0) {
        if (errors >= 0)
            ::close(errors);
        answer(out, proto::kFailed, std::strerror(error));
        return;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (errors >= 0)
                ::close(errors);
            answer(out, proto::kFailed, std::strerror(errno));
            return;
        }
    }
    std::string reason = reasonLine(takeErrors(errors));
    if (errors >= 0)
        ::close(errors);
    const std::string code = std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    answer(out, WIFSIGNALED(status) ? proto::kSignaled : proto::kExited, reason.empty() ? code : code + ' ' + reason);
}

}

int main()
{
    ::signal(SIGPIPE, SIG_IGN);
    ::umask(022);
    // The request stream moves off the standard descriptors, which the tools inherit.
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0)
        return 2;
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull < 0 || ::dup2(devnull, 0) < 0 || ::dup2(2, 1) < 0)
        return 2;
    if (devnull > 2)
        ::close(devnull);
    // Nothing else the parent left open reaches a tool (kernels without close_range leave
    // it to the parent's own close-on-exec flags).
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (::chdir("/") != 0)
        return 2;
    // Root started directly with a test root from someone's environment (sudo -E, su
    // without "-") works there only when nobody else could have put anything in it.
    if (!testRoot().empty() && !TestRootTrust::mayRunAsRoot("kavro-root-runner"))
        return 2;

    if (!answer(out, proto::kReady))
        return 1;
    for (;;) {
        char header[4];
        const int got = readFull(in, header, sizeof header);
        if (got == 0)
            return 0;
        if (got < 0)
            return 1;
        const std::uint32_t length = proto::readBigEndian(header);
        if (length > proto::kMaxRequestBytes) {
            if (!discard(in, length))
                return 1;
            if (!answer(out, proto::kRefused, "request too large"))
                return 1;
            continue;
        }
        std::string body(length, '\0');
        if (length > 0 && readFull(in, body.data(), length) != 1)
            return 1;
        std::vector<std::string> fields;
        std::string program;
        std::string why;
        if (!proto::decodeBody(body, &fields))
            why = "malformed request";
        else
            why = refusal(fields, &program);
        const bool sent = why.empty() ? (run(out, program, fields), true) : answer(out, proto::kRefused, why);
        if (!sent)
            return 1;
    }
}
