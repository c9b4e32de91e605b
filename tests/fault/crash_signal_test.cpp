// Signals at the moments that matter: SIGKILL where no handler can see it,
// and every signal that ends the run while its new files have names.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ios>
#include <thread>

#include "tests/fault/crash_support.h"

namespace vesmira {
namespace {

using namespace crash;

// The one instant no handler can cover, held open: SIGKILL after the finished
// file got its temporary name and before the rename. That name is left,
// complete, and the next run writing in the folder removes it.
TEST_F(Crash, SigkillBeforeTheRenameLeavesOneNameThatTheNextRunRemoves) {
  const std::string text = LetterText(3000);
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "-i" : "-o");
    WriteBytes(dir.File("in.txt"), text);
    WriteBytes(dir.File("out.txt"), "the previous output\n");
    const pid_t pid =
        Start(in_place ? Convert({"-i", dir.File("in.txt")}) : Convert({"-o", dir.File("out.txt"), dir.File("in.txt")}),
              {Preload(), "VESMIRA_FAULT=pause-at-rename"}, logs.File("log"));
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 10000 && !HasTemporary(dir.Names()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(Wait(pid), 128 + SIGKILL);
    std::set<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 3u);
    ASSERT_TRUE(HasTemporary(names));
    EXPECT_EQ(ReadBytes(dir.File("in.txt")), text);
    EXPECT_EQ(ReadBytes(dir.File("out.txt")), "the previous output\n");
    WriteBytes(dir.File("other.txt"), "Labas\n");
    EXPECT_EQ(RunProgram(Convert({"-o", dir.File("other_out.txt"), dir.File("other.txt")}), {}, logs.File("log")), 0)
        << Log();
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.txt", "out.txt", "other.txt", "other_out.txt"}));
    fs::remove(dir.File("other.txt"));
    fs::remove(dir.File("other_out.txt"));
  }
}

// Where new files must have names while written: every signal that ends the
// program by default removes them (the -b copy's too); SIGKILL, which none
// can see, leaves one only its owner can read, and the next run in that
// folder removes it.
TEST_F(Crash, EverySignalThatEndsTheRunRemovesItsNamedTemporaries) {
  struct rlimit no_core {0, 0}, old_core {};
  ::getrlimit(RLIMIT_CORE, &old_core);
  ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would leave a core file
  const std::string old_text = LetterText(2u << 20);
  const std::string input = dir.File("in.txt");
  WriteBytes(input, old_text);
  ASSERT_EQ(RunProgram(Convert({"-o", dir.File("expected.txt"), input}), {}, logs.File("log")), 0) << Log();
  const std::string expected = ReadBytes(dir.File("expected.txt"));
  fs::remove(dir.File("expected.txt"));
  for (const int signal_number : {SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGTERM, SIGKILL}) {
    for (const int delay_ms : {0, 40, 120}) {
      SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " + std::to_string(delay_ms) + " ms");
      WriteBytes(input, old_text);
      fs::remove(input + "~");
      const pid_t pid = Start(Convert({"-b", "-i", input}), {Preload(), "VESMIRA_FAULT=slow-write,no-tmpfile,no-links"},
                              logs.File("log"));
      ASSERT_GT(pid, 0);
      for (int i = 0; i < 10000 && !HasTemporary(dir.Names()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      ::kill(pid, signal_number);
      const int status = Wait(pid);
      ASSERT_TRUE(status == 0 || status == 128 + signal_number) << status << "\n" << Log();
      const std::string now = ReadBytes(input);
      EXPECT_TRUE(now == old_text || now == expected) << "torn target of " << now.size() << " bytes";
      std::set<std::string> names = dir.Names();
      names.erase("in.txt~");  // complete or absent: a backup is never torn
      if (fs::exists(input + "~")) {
        // SIGKILL in the instant between claiming the name and the rename
        // onto it leaves the claim, empty (a later -b then refuses the name).
        const std::string backup = ReadBytes(input + "~");
        EXPECT_TRUE(backup == old_text || (signal_number == SIGKILL && backup.empty())) << backup.size();
      }
      if (signal_number != SIGKILL) {
        EXPECT_EQ(names, (std::set<std::string>{"in.txt"}));
        continue;
      }
      // Owner-only while written; in the last instant before its rename, the
      // rights the target gets with it, never more.
      struct stat target {};
      ASSERT_EQ(::stat(input.c_str(), &target), 0);
      for (const auto& name : names) {
        if (name == "in.txt") continue;
        struct stat st {};
        ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
        EXPECT_TRUE((st.st_mode & 0077) == 0 || (st.st_mode & 07777) == (target.st_mode & 07777))
            << name << " has rights " << std::oct << (st.st_mode & 07777);
      }
      // The next run in the folder clears what the killed one left.
      WriteBytes(dir.File("other.txt"), "Labas\n");
      EXPECT_EQ(RunProgram(Convert({"-o", dir.File("other_out.txt"), dir.File("other.txt")}), {}, logs.File("log")), 0);
      names = dir.Names();
      names.erase("in.txt~");
      EXPECT_EQ(names, (std::set<std::string>{"in.txt", "other.txt", "other_out.txt"}));
      fs::remove(dir.File("other.txt"));
      fs::remove(dir.File("other_out.txt"));
    }
  }
  ::setrlimit(RLIMIT_CORE, &old_core);
}

}  // namespace
}  // namespace vesmira
