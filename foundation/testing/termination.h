// Test helpers: a statement that must end the program through TAVcleanup,
// whose closing text (written on standard output) is matched.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

/// Runs the statement in a child; it must exit with status 1 and print text
/// matching the regex (standard output is joined to standard error there).
#define EXPECT_TERMINATES(statement, regex)                                  \
  EXPECT_EXIT(                                                               \
      {                                                                      \
        std::fflush(stdout);                                                 \
        dup2(2, 1);                                                          \
        statement;                                                           \
      },                                                                     \
      ::testing::ExitedWithCode(1), regex)
