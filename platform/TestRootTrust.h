#pragma once

// Whether a program running as root may work under a test root (KAVRO_ROOT). A test root
// stands in for the machine: its programs folder holds what root runs, its folders what root
// reads and writes. Root takes one only when nobody but root could have placed or could
// change any of it: every folder of the root's path and of its programs folder's path must be
// a real folder (no link), root's, and writable by root alone. A root-owned sticky folder
// above the test root (/tmp) passes too: others may add names there but not replace root's.
// Plain C++ on the C library, no Qt: the root runner uses it too.

#include <string>

class TestRootTrust {
public:
    // Why root may not work under this test root; empty when it may. An empty root (or "/")
    // is the machine itself.
    static std::string refusal(const std::string& root);

    // Called first by every program of the suite that runs as root: as root under a
    // KAVRO_ROOT that it may not take, says why on standard error and answers false, and the
    // program ends. True for everyone else.
    static bool mayRunAsRoot(const char* program);
};
