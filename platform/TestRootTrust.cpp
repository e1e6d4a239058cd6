/*
 * Decides whether root may work under KAVRO_ROOT by walking the path from "/" down through the
 * test root to its programs folder. Each step is examined by folderRefusal(), and the first
 * objection ends the walk and becomes the answer. mayRunAsRoot() applies this to the running
 * process and prints the reason.
 */
#include "platform/TestRootTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The programs folder below the test root, as Paths names it.
const char* const kProgramsFolder[] = {"opt", "kavro"};

// Empty pieces vanish, so "/srv//t/" gives "srv" and "t".
std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> components;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = path.find('/', at);
        const std::size_t stop = end == std::string::npos ? path.size() : end;
        if (stop > at)
            components.push_back(path.substr(at, stop - at));
        at = stop + 1;
    }
    return components;
}

// Why a folder on the way may let someone other than root change what lies below it.
std::string folderRefusal(const std::string& folder, bool aboveTestRoot, bool mayBeMissing)
{
    struct stat st {};
    // lstat looks at a link itself instead of following it, which the link test below depends on.
    // The empty string stands for "/".
    if (::lstat(folder.empty() ? "/" : folder.c_str(), &st) != 0) {
        if (errno == ENOENT && mayBeMissing)
            return {};
        return folder + ": " + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode))
        return folder + " is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (st.st_uid != 0)
        return folder + " belongs to uid " + std::to_string(st.st_uid) + ", not root";
    // Group write access counts unless the group is root's own, gid 0.
    const bool othersWrite = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0);
    // Mode 1777 therefore passes for a folder above the test root but not for the test root
    // itself.
    if (othersWrite && !(aboveTestRoot && (st.st_mode & S_ISVTX)))
        return folder + " is writable by others than root";
    return {};
}

}

std::string TestRootTrust::refusal(const std::string& root)
{
    // True for an empty string as well, so front() below always has a character.
    if (root.find_first_not_of('/') == std::string::npos)
        return {};
    if (root.front() != '/')
        return "the test root " + root + " is not an absolute path";
    const std::vector<std::string> rootComponents = componentsOf(root);
    for (const std::string& component : rootComponents) {
        // The walk builds each folder's path by appending names, so ".." would lead out of the
        // folders just examined.
        if (component == "." || component == "..")
            return "the test root " + root + " names . or ..";
    }
    std::vector<std::string> components = rootComponents;
    components.insert(components.end(), std::begin(kProgramsFolder), std::end(kProgramsFolder));

    std::string folder;
    if (std::string why = folderRefusal(folder, true, false); !why.empty())
        return why;
    for (std::size_t i = 0; i < components.size(); ++i) {
        folder += '/' + components[i];
        // For "/tmp/t" the components are tmp, t, opt, kavro: tmp is above the test root, t is the
        // root itself and neither flag holds, opt and kavro are inside.
        const bool insideTestRoot = i + 1 > rootComponents.size();
        const bool aboveTestRoot = i + 1 < rootComponents.size();
        // An absent programs folder holds nothing yet, and only root may make it.
        std::string why = folderRefusal(folder, aboveTestRoot, insideTestRoot);
        if (!why.empty())
            return why;
        // The missing folder was accepted above, and nothing can exist below it.
        if (insideTestRoot && ::access(folder.c_str(), F_OK) != 0)
            break;
    }
    return {};
}

bool TestRootTrust::mayRunAsRoot(const char* program)
{
    if (::geteuid() != 0)
        return true;
    const char* root = std::getenv("KAVRO_ROOT");
    if (!root || !*root)
        return true;
    const std::string why = refusal(root);
    if (why.empty())
        return true;
    std::fprintf(stderr, "%s: not running as root under the test root %s: %s\n", program, root, why.c_str());
    return false;
}
