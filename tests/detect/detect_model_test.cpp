// The detector's table of trigrams, made in one walk, against the lookup it
// stands for.
#include <gtest/gtest.h>

#include "conversion/detect/detector_model.h"

namespace vesmira::test {
namespace {

namespace dm = detect_model;

TEST(DetectModel, TrigramTableGivesWhatTheLookupGivesForEveryTriple) {
  const double* table = dm::TrigramTable();
  ASSERT_EQ(table, dm::TrigramTable());  // made once
  int differ = 0;
  for (int a = 0; a < dm::kSymbols; ++a)
    for (int b = 0; b < dm::kSymbols; ++b)
      for (int c = 0; c < dm::kSymbols; ++c) {
        const double want = dm::TrigramLogProb(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                               static_cast<std::uint8_t>(c));
        const double got = table[(a * dm::kSymbols + b) * dm::kSymbols + c];
        if (got != want && ++differ <= 5) ADD_FAILURE() << a << " " << b << " " << c << ": " << got << " != " << want;
      }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace vesmira::test
