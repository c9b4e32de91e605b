// The converter killed at random moments, on one file and on batches of
// many: afterwards each target is either as it was or complete, and nothing
// else is left.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "tests/fault/crash_support.h"

namespace vesmira {
namespace {

using namespace crash;

// Kills at random moments, each signal many times, converting in place and
// to a file that already exists: afterwards the target holds either its old
// content or the whole conversion, and the folder holds nothing else. SIGKILL
// cannot be caught: between the finished file's link under its temporary name
// and the rename (in place: the exchange and the old file's removal) it
// leaves that one name, which the next run writing in the folder removes.
TEST_F(Crash, KilledAtAnyPointLeavesNoTemporaryAndNoTornTarget) {
  const std::string old_text = LetterText(3u << 20);
  const std::string old_out = "the previous output\n";
  WriteBytes(dir.File("in.txt"), old_text);
  WriteBytes(dir.File("out.txt"), old_out);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(Convert({"-o", dir.File("expected.txt"), dir.File("in.txt")}),
                       {Preload(), "VESMIRA_FAULT=slow-write"}, logs.File("log")),
            0)
      << Log();
  // How long a run takes, learnt as the runs go: the machine may be busier
  // (or less busy) later than for this first one.
  std::int64_t span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  const std::string expected = ReadBytes(dir.File("expected.txt"));
  fs::remove(dir.File("expected.txt"));
  ASSERT_GT(expected.size(), old_text.size());

  struct Case {
    int signal_number;
    const char* fault;  // no-tmpfile: a named temporary, removed by the handler
  } cases[] = {{SIGKILL, "slow-write"}, {SIGTERM, "slow-write"}, {SIGINT, "slow-write"},
               {SIGHUP, "slow-write"},  {SIGTERM, "slow-write,no-tmpfile"},
               {SIGINT, "slow-write,no-tmpfile"}, {SIGHUP, "slow-write,no-tmpfile"}};
  constexpr int kRunsPerCase = 6;
  std::mt19937 random(7);
  int killed = 0, completed = 0, left_by_sigkill = 0;
  const auto one_run = [&](const Case& c, int run) {
    const bool in_place = run % 2 == 0;
    SCOPED_TRACE(std::string(c.fault) + ", signal " + std::to_string(c.signal_number) + ", run " + std::to_string(run));
    const pid_t pid =
        Start(in_place ? Convert({"-i", dir.File("in.txt")}) : Convert({"-o", dir.File("out.txt"), dir.File("in.txt")}),
              {Preload(), std::string("VESMIRA_FAULT=") + c.fault}, logs.File("log"));
    ASSERT_GT(pid, 0);
    // Kills fall anywhere from the start to past the end.
    const std::int64_t delay = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span * 3 / 2 + 1));
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, c.signal_number);
    const int status = Wait(pid);
    ASSERT_TRUE(status == 0 || status == 128 + c.signal_number) << status << "\n" << Log();
    if (status == 0) {
      ++completed;
      if (delay < span) span = (span + delay) / 2;  // shorter than thought
    } else {
      ++killed;
      if (delay >= span) span = delay + delay / 4;  // still running: longer than thought
    }
    const std::string target = ReadBytes(dir.File(in_place ? "in.txt" : "out.txt"));
    const std::string& before = in_place ? old_text : old_out;
    EXPECT_TRUE(target == before || target == expected) << "torn target of " << target.size() << " bytes";
    std::set<std::string> names = dir.Names();
    if (c.signal_number == SIGKILL && names.size() == 3 && HasTemporary(names)) {
      ++left_by_sigkill;
      for (const std::string& name : names) {
        if (name.rfind(".vesmira-", 0) != 0) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(dir.File(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) << name;
      }
      WriteBytes(dir.File("in.txt"), old_text);
      ASSERT_EQ(RunProgram(Convert({"-o", dir.File("out.txt"), dir.File("in.txt")}), {}, logs.File("log")), 0) << Log();
      names = dir.Names();
    }
    EXPECT_EQ(names, (std::set<std::string>{"in.txt", "out.txt"}));
    WriteBytes(dir.File("in.txt"), old_text);
    WriteBytes(dir.File("out.txt"), old_out);
  };
  for (const Case& c : cases) {
    for (int run = 0; run < kRunsPerCase; ++run) one_run(c, run);
  }
  // The kills must mostly land during the run, or the test proves little;
  // a few more runs where the learnt length was still off.
  for (int more = 0; more < 2 * kRunsPerCase && (killed <= 10 || completed <= 1); ++more)
    one_run(cases[static_cast<std::size_t>(more) % std::size(cases)], more);
  EXPECT_GT(killed, 10);
  EXPECT_GT(completed, 1);
  std::cout << killed << " runs killed, " << completed << " completed, " << left_by_sigkill
            << " left a name to the next run\n";
}

// Many small files in place, committed in batches: a kill at any moment
// (among the writes, or among the replacements, which a batch makes one
// after another once their flush is shared) leaves each file with its old
// content or its whole conversion, and nothing else in its folder.
TEST_F(Crash, KilledDuringABatchLeavesEachFileWholeOldOrWholeNew) {
  constexpr int kFolders = 3, kFiles = 40;
  auto name = [](int f, int k) { return "d" + std::to_string(f) + "/f" + std::to_string(k) + ".txt"; };
  auto fill = [&](const std::string& root) {
    for (int f = 0; f < kFolders; ++f) {
      fs::create_directories(root + "/d" + std::to_string(f));
      for (int k = 0; k < kFiles; ++k) WriteBytes(root + "/" + name(f, k), LetterText(200 + 7 * k + f));
    }
  };
  const std::string tree = dir.File("tree"), done = dir.File("done");
  fill(done);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(Convert({"-r", "-i", done}), {Preload(), "VESMIRA_FAULT=slow-write,slow-rename"}, logs.File("log")), 0)
      << Log();
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::map<std::string, std::string> expected;
  for (int f = 0; f < kFolders; ++f) {
    for (int k = 0; k < kFiles; ++k) expected[name(f, k)] = ReadBytes(done + "/" + name(f, k));
  }
  ASSERT_NE(expected[name(0, 0)], LetterText(200));

  struct Case {
    int signal_number;
    const char* fault;
  } cases[] = {{SIGTERM, "slow-rename"},
               {SIGINT, "slow-rename"},
               {SIGKILL, "slow-write,slow-rename"},
               {SIGTERM, "slow-write,slow-rename"},
               {SIGTERM, "slow-rename,no-tmpfile"},
               {SIGHUP, "slow-write,slow-rename,no-tmpfile"},
               {SIGTERM, "slow-write,slow-unlink"},
               {SIGKILL, "slow-write,slow-unlink"}};
  std::mt19937 random(11);
  int mixed = 0;  // runs that ended with some files converted and some not
  for (const Case& c : cases) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(std::string(c.fault) + ", signal " + std::to_string(c.signal_number) + ", run " +
                   std::to_string(run));
      fs::remove_all(tree);
      fill(tree);
      const pid_t pid = Start(Convert({"-r", "-i", tree}), {Preload(), std::string("VESMIRA_FAULT=") + c.fault},
                              logs.File("log"));
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() * 5 / 4 + 1)));
      ::kill(pid, c.signal_number);
      const int status = Wait(pid);
      ASSERT_TRUE(status == 0 || status == 128 + c.signal_number) << status << "\n" << Log();
      int converted = 0;
      std::size_t left_in_tree = 0;
      for (int f = 0; f < kFolders; ++f) {
        std::set<std::string> names;
        for (int k = 0; k < kFiles; ++k) {
          const std::string now = ReadBytes(tree + "/" + name(f, k));
          const bool old = now == LetterText(200 + 7 * k + f), whole = now == expected[name(f, k)];
          EXPECT_TRUE(old || whole) << name(f, k) << ": torn, " << now.size() << " bytes";
          converted += whole ? 1 : 0;
          names.insert("f" + std::to_string(k) + ".txt");
        }
        // SIGKILL, which no handler sees, may fall in the moment a new file has
        // a name of its own before it takes the old one's, or one replaced
        // file's has not yet gone: one name in the whole tree at most, never
        // the batch's replaced files waiting to be freed. The next run that
        // writes in that folder removes it.
        std::set<std::string> left = test::NamesIn(tree + "/d" + std::to_string(f));
        for (const auto& n : names) left.erase(n);
        left_in_tree += left.size();
        if (c.signal_number != SIGKILL) {
          EXPECT_EQ(left, std::set<std::string>{});
        }
        for (const auto& n : left) EXPECT_TRUE(std::regex_match(n, std::regex(R"(\.vesmira-[a-z0-9]{6})"))) << n;
        if (!left.empty()) {
          const std::string out = tree + "/d" + std::to_string(f) + "/next.out";
          EXPECT_EQ(RunProgram(Convert({"-c", "-o", out, tree + "/" + name(f, 0)}), {}, logs.File("log")), 0) << Log();
          fs::remove(out);
          EXPECT_EQ(test::NamesIn(tree + "/d" + std::to_string(f)), names);
        }
      }
      EXPECT_LE(left_in_tree, 1u);
      if (converted > 0 && converted < kFolders * kFiles) ++mixed;
    }
  }
  // The kills must land inside the batches, or the test proves little.
  EXPECT_GT(mixed, 3);
  std::cout << mixed << " runs ended with some files converted and some not\n";
}

// The files replaced in place are removed on threads of their own while the
// commits go on; however slowly they go (a disk that discards what a removal
// frees), the run ends with each of them gone and every file converted, more
// of them than one batch and than may wait to be removed at once.
TEST_F(Crash, EveryReplacedFileIsGoneWhenTheRunEnds) {
  constexpr int kFolders = 3, kFiles = 250;
  std::map<std::string, std::string> before;
  for (int f = 0; f < kFolders; ++f) {
    fs::create_directories(dir.File("tree/d" + std::to_string(f)));
    for (int k = 0; k < kFiles; ++k) {
      const std::string name = "d" + std::to_string(f) + "/f" + std::to_string(k) + ".txt";
      before[name] = LetterText(200 + k);
      WriteBytes(dir.File("tree/" + name), before[name]);
    }
  }
  EXPECT_EQ(RunProgram(Convert({"-r", "-i", dir.File("tree")}), {Preload(), "VESMIRA_FAULT=slow-unlink"},
                       logs.File("log")),
            0)
      << Log();
  for (int f = 0; f < kFolders; ++f) {
    std::set<std::string> names;
    for (int k = 0; k < kFiles; ++k) names.insert("f" + std::to_string(k) + ".txt");
    EXPECT_EQ(test::NamesIn(dir.File("tree/d" + std::to_string(f))), names);
  }
  for (const auto& [name, text] : before) EXPECT_NE(ReadBytes(dir.File("tree/" + name)), text) << name;
}

}  // namespace
}  // namespace vesmira
