// vesmira-convert out of memory and of what else the system lends: an
// ordinary error. The limits are real (RLIMIT_AS), so this runs in the plain
// build only: the sanitizers reserve address space by the terabyte.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/reference.h"

namespace vesmira {
namespace {

using test::Outcome;
using test::ReadBytes;
using test::RunSettings;
using test::TempDir;
namespace fs = std::filesystem;

class CliMemory : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir streams;
  test::Converter converter{streams.path().string()};
  const std::string sentence_w1257 =
      "\xC0\xFE\xF0uolas \xE8iulba, \xF0iandien \xEBjo \xE1 \xFBk\xE1. \xC0\xE8i\xFB u\xFE vis\xE0 \xF0ilum\xE0.\n";
};

// Memory running out is an ordinary error: a message, exit 1, nothing left behind.
TEST_F(CliMemory, OutOfMemoryIsAnOrdinaryError) {
  std::string big;
  while (big.size() < (std::size_t{70} << 20)) big += sentence_w1257;
  RunSettings s;
  s.stdin_bytes = big;
  s.address_space = rlim_t{48} << 20;
  const Outcome o = converter.Run({"-o", dir.File("out.txt")}, s);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "vesmira-convert: Error: out of memory.\n");
  EXPECT_TRUE(dir.Names().empty());
}

// Standard input without -f under address-space limits from too little for
// anything to plenty: whatever runs out (memory, a thread's stack), the run
// ends with an error or converts, and never dies of it.
TEST_F(CliMemory, ResourceLimitsOnStandardInputAreOrdinaryErrors) {
  for (rlim_t mib = 40; mib <= 200; mib += 8) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    RunSettings s;
    s.stdin_bytes = sentence_w1257;
    s.address_space = mib << 20;
    const Outcome o = converter.Run({"-o", dir.File("out.txt")}, s);
    ASSERT_TRUE(o.status == 0 || o.status == 1) << o.status << " " << o.err;
    if (o.status == 1) {
      EXPECT_NE(o.err.find("Error"), std::string::npos) << o.err;
      EXPECT_TRUE(dir.Names().empty());
    } else {
      EXPECT_FALSE(ReadBytes(dir.File("out.txt")).empty());
      fs::remove(dir.File("out.txt"));
    }
  }
}
}  // namespace
}  // namespace vesmira
