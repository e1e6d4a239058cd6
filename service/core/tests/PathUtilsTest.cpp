/*
 * Checks that doInit takes the folder part of argv[0] as the application path: empty for a bare
 * name, "/" for a file in the root, with doubled slashes reduced to one.
 */
#include <gtest/gtest.h>

#include "service/core/PathUtils.h"

TEST(PathUtils, FolderOfTheExecutable)
{
    struct Case {
        const char* argv0;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/kavro/bin/KavroService", "/opt/kavro/bin"},
        {"bin/KavroService", "bin"},
        {"./KavroService", "."},
        {"/KavroService", "/"},
        {"KavroService", ""},
        {"/opt//kavro/bin//KavroService", "/opt/kavro/bin"},
    };
    EXPECT_TRUE(PathUtils::getInstance()->getApplicationPath().isEmpty()); // before doInit
    for (const Case& c : cases) {
        // Laid out like main's argv, ending in a null pointer.
        char* argv[] = {const_cast<char*>(c.argv0), nullptr};
        PathUtils::getInstance()->doInit(argv);
        EXPECT_EQ(PathUtils::getInstance()->getApplicationPath(), QString::fromUtf8(c.folder)) << c.argv0;
    }
}
