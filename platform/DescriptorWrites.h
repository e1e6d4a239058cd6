#pragma once

// Whole writes to a file descriptor: a write may take only part of what it is given, or be
// interrupted by a signal, and both mean "go on". Plain C++ on the C library, no Qt: the
// root runner uses them too.

#include <cstddef>
#include <sys/types.h>

// Writes all length bytes at the descriptor's position; false at the first failure, with
// errno telling which.
bool writeWhole(int fd, const char* data, std::size_t length);
// The same at offset, leaving the descriptor's position as it was.
bool pwriteWhole(int fd, const char* data, std::size_t length, off_t offset);
