// Checks inside a gtest death-test child (EXPECT_EXIT), for changes to the
// process that cannot be undone: the child exits 1 at the first check that
// fails, saying which, and the parent expects exit code 0.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#define CHECK_IN_CHILD(condition)                                          \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "failed: %s (errno %d)\n", #condition, errno); \
      std::_Exit(1);                                                       \
    }                                                                      \
  } while (0)
