// Test helpers for the verbosity levels: the levels as one comparable value, and a fixture that restores the
// levels and the BRIX_VERBOSE environment variable after each test (each test starts with it unset).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/verbosity.h"

namespace brixtest {

using Levels = std::array<int, brix::kNumVerboseSections>;

//! The current level of every section.
inline Levels currentLevels() {
  Levels l{};
  for (int i = 0; i < brix::kNumVerboseSections; ++i) l[i] = brix::Verbose[i];
  return l;
}

//! Every section at level v.
inline Levels allLevels(int v) {
  Levels l{};
  l.fill(v);
  return l;
}

//! l with the listed (section, level) changes.
inline Levels withLevels(Levels l, std::initializer_list<std::pair<int, int>> changes) {
  for (auto [i, v] : changes) l[i] = v;
  return l;
}

class VerbosityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = currentLevels();
    if (const char* v = std::getenv("BRIX_VERBOSE")) savedEnv_ = v, hadEnv_ = true;
    unsetenv("BRIX_VERBOSE");
  }
  void TearDown() override {
    for (int i = 0; i < brix::kNumVerboseSections; ++i) brix::Verbose[i] = saved_[i];
    if (hadEnv_)
      setenv("BRIX_VERBOSE", savedEnv_.c_str(), 1);
    else
      unsetenv("BRIX_VERBOSE");
  }

 private:
  Levels saved_{};
  std::string savedEnv_;
  bool hadEnv_ = false;
};

}  // namespace brixtest
