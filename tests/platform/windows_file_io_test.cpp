// The Windows file layer on real files: wide names, the safe replace, devices.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <iostream>
#include <thread>

#include <set>
#include <string>
#include <vector>

#include "platform/win/wide.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace vesmira::platform {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

class WinFileIo : public ::testing::Test {
 protected:
  TempDir folder_{test::kLithuanianStem};
};

TEST_F(WinFileIo, LithuanianNamesWithSpacesReachTheSystemAsTheSameName) {
  // Each name is checked through the wide call directly, so a name that was
  // mangled on the way (read as ANSI, encoded twice) cannot pass.
  const std::vector<std::wstring> names = {L"ąčęėįšųūž.txt", L"Ąžuolas ir Šilas.txt",
                                           L"failas su tarpais .txt.txt", L"ĖĮŲŪ ž"};
  for (const std::wstring& name : names) {
    SCOPED_TRACE(win::ToUtf8(name));
    const std::string path = folder_.File(name);
    const std::string content = std::string("Ačiū\r\n\0\xE0\xFF", 9);
    std::string reason;
    EXPECT_FALSE(PathExists(path));
    ASSERT_TRUE(WriteFileSafely(path, content, &reason)) << reason;
    EXPECT_TRUE(PathExists(path));
    std::string raw;
    ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
    EXPECT_EQ(raw, content);

    InputFile in;
    ASSERT_TRUE(in.Open(path, &reason)) << reason;
    EXPECT_EQ(in.Size(&reason), static_cast<std::int64_t>(content.size()));
    std::string back(64, '\0');
    const std::int64_t got = in.Read(back.data(), back.size(), &reason);
    ASSERT_EQ(got, static_cast<std::int64_t>(content.size()));
    back.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(back, content);
    EXPECT_EQ(in.Read(back.data(), back.size(), &reason), 0);  // end of file
  }
  // Only the files themselves: no temporary file stays behind.
  EXPECT_EQ(folder_.Names().size(), names.size());
}

TEST_F(WinFileIo, ReplaceLeavesOnlyTheNewContentAndNoTemporaryFile) {
  const std::wstring name = L"ūkis.txt";
  WriteBytes(folder_.Wide(name), std::string(100000, 'x'));
  std::string reason;
  ASSERT_TRUE(WriteFileSafely(folder_.File(name), "trumpas", &reason)) << reason;
  std::string raw;
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "trumpas");
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});
}

TEST_F(WinFileIo, ReplaceKeepsHiddenAttribute) {
  const std::wstring name = L"paslėptas.ini";
  WriteBytes(folder_.Wide(name), "old");
  ASSERT_TRUE(SetFileAttributesW(folder_.Wide(name).c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::string reason;
  ASSERT_TRUE(WriteFileSafely(folder_.File(name), "new", &reason)) << reason;
  std::string raw;
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "new");
  const DWORD attributes = GetFileAttributesW(folder_.Wide(name).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WinFileIo, WriterDroppedWithoutCommitLeavesTargetAsItWas) {
  const std::wstring name = L"nepaliestas.txt";
  WriteBytes(folder_.Wide(name), "original");
  {
    SafeWriter writer;
    std::string reason;
    ASSERT_TRUE(writer.Open(folder_.File(name), &reason)) << reason;
    ASSERT_TRUE(writer.Write("half of it", 10, &reason)) << reason;
    EXPECT_EQ(folder_.Names().size(), 2u);  // the target and the new file beside it
  }
  std::string raw;
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "original");
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});

  // Abort does the same, and a later Commit cannot bring the content back.
  SafeWriter writer;
  std::string reason;
  ASSERT_TRUE(writer.Open(folder_.File(name), &reason)) << reason;
  ASSERT_TRUE(writer.Write("other", 5, &reason));
  writer.Abort();
  EXPECT_FALSE(writer.Commit(&reason));
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "original");
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});
}

TEST_F(WinFileIo, ReadOnlyTargetFailsAndStays) {
  const std::wstring name = L"tik skaitymui.txt";
  WriteBytes(folder_.Wide(name), "saugus turinys");
  ASSERT_TRUE(SetFileAttributesW(folder_.Wide(name).c_str(), FILE_ATTRIBUTE_READONLY));
  std::string reason;
  EXPECT_FALSE(WriteFileSafely(folder_.File(name), "naujas", &reason));
  EXPECT_FALSE(reason.empty());
  std::string raw;
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "saugus turinys");
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});
  EXPECT_TRUE(GetFileAttributesW(folder_.Wide(name).c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WinFileIo, FolderIsRefusedForReadingAndWriting) {
  const std::wstring name = L"aplankas ą";
  ASSERT_TRUE(CreateDirectoryW(folder_.Wide(name).c_str(), nullptr));
  std::string reason;
  EXPECT_FALSE(WriteFileSafely(folder_.File(name), "x", &reason));
  EXPECT_FALSE(reason.empty());
  reason.clear();
  InputFile in;
  EXPECT_FALSE(in.Open(folder_.File(name), &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(in.IsOpen());
  const DWORD attributes = GetFileAttributesW(folder_.Wide(name).c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(test::NamesIn(folder_.Wide(name)).empty());
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});
}

TEST_F(WinFileIo, MissingFolderOrBadNameCreatesNothing) {
  struct Case {
    const char* what;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing folder", folder_.File(L"nėra\\failas.txt")},
      {"empty name", ""},
      {"damaged UTF-8", folder_.str() + "\\bad\xC4.txt"},
      {"NUL inside", folder_.str() + std::string("\\a\0b.txt", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    EXPECT_FALSE(WriteFileSafely(c.path, "x", &reason));
    EXPECT_FALSE(reason.empty());
    InputFile in;
    EXPECT_FALSE(in.Open(c.path, &reason));
    EXPECT_FALSE(PathExists(c.path));
  }
  EXPECT_TRUE(folder_.Names().empty());
}

TEST_F(WinFileIo, NulDeviceIsWrittenDirectly) {
  // Run from inside the folder: a writer that took "NUL" for a file name
  // would leave a file or a temporary file here.
  wchar_t previous[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_GT(n, 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().wstring().c_str()));
  for (const std::string name : {"NUL", "nul", "\\\\.\\NUL"}) {
    SCOPED_TRACE(name);
    SafeWriter writer;
    std::string reason;
    ASSERT_TRUE(writer.Open(name, &reason)) << reason;
    const std::string block(1 << 20, 'z');
    EXPECT_TRUE(writer.Write(block.data(), block.size(), &reason)) << reason;
    EXPECT_TRUE(writer.Commit(&reason)) << reason;
  }
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(folder_.Names().empty());
}

TEST_F(WinFileIo, ReadWholeFileHonoursItsLimit) {
  const std::wstring name = L"didelis.txt";
  WriteBytes(folder_.Wide(name), std::string(5000, 'a'));
  std::string content, reason;
  EXPECT_TRUE(ReadWholeFile(folder_.File(name), &content, &reason));
  EXPECT_EQ(content.size(), 5000u);
  EXPECT_FALSE(ReadWholeFile(folder_.File(name), &content, &reason, 4999));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(ReadWholeFile(folder_.File(L"nėra.txt"), &content, &reason));
}

TEST_F(WinFileIo, WriterOnlyShowsNewContentAtCommit) {
  // Until the commit another reader sees the old content whole.
  const std::wstring name = L"keičiamas.txt";
  WriteBytes(folder_.Wide(name), "senas");
  SafeWriter writer;
  std::string reason;
  ASSERT_TRUE(writer.Open(folder_.File(name), &reason)) << reason;
  ASSERT_TRUE(writer.Write("naujas turinys", 14, &reason));
  std::string raw;
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "senas");
  ASSERT_TRUE(writer.Commit(&reason)) << reason;
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "naujas turinys");
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});
}

// The half-written file of a writer whose process is killed goes with it:
// the test program runs itself as the victim, which writes and then ends at
// once without any cleanup of its own.
TEST(WinFileIoVictim, WritesThenIsKilled) {
  wchar_t target[MAX_PATH];
  if (GetEnvironmentVariableW(L"VESMIRA_VICTIM_TARGET", target, MAX_PATH) == 0) {
    GTEST_SKIP() << "run by WinFileIo.KilledWriterLeavesNothingBehind";
  }
  SafeWriter writer;
  std::string reason;
  if (!writer.Open(platform::win::ToUtf8(target), &reason)) ExitProcess(2);
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 4; ++i) {
    if (!writer.Write(block.data(), block.size(), &reason)) ExitProcess(3);
  }
  TerminateProcess(GetCurrentProcess(), 9);
}

TEST_F(WinFileIo, KilledWriterLeavesNothingBehind) {
  const std::wstring name = L"nužudytas.txt";
  WriteBytes(folder_.Wide(name), "senas");
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  ASSERT_TRUE(SetEnvironmentVariableW(L"VESMIRA_VICTIM_TARGET", folder_.Wide(name).c_str()));
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=WinFileIoVictim.*";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"VESMIRA_VICTIM_TARGET", nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 9u);  // killed while writing, not failed before
  std::string raw;
  ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
  EXPECT_EQ(raw, "senas");
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});
}

// In place, the very file that was read is replaced, and only while it is
// unchanged: a change between the read and the bind is seen; from the bind on
// the file is held so that no other program can change it, rename it or
// delete it (its attempt fails; nothing of its work is lost).
TEST_F(WinFileIo, ReplacingBindsToTheFileThatWasRead) {
  const std::wstring name = L"vietoje.txt";
  enum class When { kNever, kBeforeTheBind, kWhileWriting };
  struct Case {
    const char* what;
    When when;
    bool swap;          // another file renamed over it; otherwise it grows
    const char* error;  // where the replacement is refused
  } cases[] = {{"untouched", When::kNever, false, nullptr},
               {"grown before the bind", When::kBeforeTheBind, false, "changed while"},
               {"swapped while writing", When::kWhileWriting, true, nullptr},
               {"grown while writing", When::kWhileWriting, false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(folder_.Wide(name), "senas");
    WriteBytes(folder_.Wide(L"kitas"), "kitas");
    const auto change = [&] {
      if (c.swap) return MoveFileExW(folder_.Wide(L"kitas").c_str(), folder_.Wide(name).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
      HANDLE h = CreateFileW(folder_.Wide(name).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      const bool done = h != INVALID_HANDLE_VALUE && WriteFile(h, " ir daugiau", 11, &written, nullptr) && written == 11;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      return done;
    };
    InputFile in;
    std::string reason;
    ASSERT_TRUE(in.Open(folder_.File(name), &reason)) << reason;
    if (c.when == When::kBeforeTheBind) {
      ASSERT_TRUE(change());
    }
    SafeWriter writer;
    const bool bound = writer.OpenReplacing(in, folder_.File(name), &reason);
    bool committed = false;
    if (bound) {
      ASSERT_TRUE(writer.Write("naujas", 6, &reason));
      in.Close();
      if (c.when == When::kWhileWriting) {
        EXPECT_FALSE(change()) << "the held file was changed";
      }
      committed = writer.Commit(&reason);
    }
    std::string raw;
    ASSERT_TRUE(ReadBytes(folder_.Wide(name), &raw));
    if (c.error == nullptr) {
      EXPECT_TRUE(committed) << reason;
      EXPECT_EQ(raw, "naujas");
    } else {
      EXPECT_FALSE(committed);
      EXPECT_NE(reason.find(c.error), std::string::npos) << reason;
      EXPECT_EQ(raw, c.swap ? "kitas" : "senas ir daugiau");
    }
    DeleteFileW(folder_.Wide(L"kitas").c_str());
    EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(name)});
  }
}

// Another program appending to the file all the while: every append it made
// is in the file afterwards, whether each replacement went through, was
// refused because the file changed, or was refused because the file was
// open for writing; never an append that succeeded and then vanished.
TEST_F(WinFileIo, AppendsDuringInPlaceReplacementsAreNeverLost) {
  const std::wstring path = folder_.Wide(L"žurnalas.txt");
  WriteBytes(path, "pradžia\n");
  std::atomic<bool> stop{false};
  std::vector<int> appended;
  std::thread appender([&] {
    for (int k = 0; !stop; ++k) {
      HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) continue;
      const std::string line = "eilute " + std::to_string(k) + "\n";
      DWORD written = 0;
      if (WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size())
        appended.push_back(k);
      CloseHandle(h);
      // Room for a replacement now and then, and a longer pause now and
      // then so that a loaded machine still gets some through.
      Sleep(k % 8 == 7 ? 60 : 10);
    }
  });
  int replaced = 0;
  // At least 60 rounds, and on until one replacement went through.
  for (int round = 0; round < 60 || (replaced == 0 && round < 1000); ++round) {
    InputFile in;
    std::string reason, content;
    if (!in.Open(folder_.File(L"žurnalas.txt"), &reason)) continue;
    char buffer[65536];
    for (std::int64_t n; (n = in.Read(buffer, sizeof buffer, &reason)) > 0;) content.append(buffer, static_cast<std::size_t>(n));
    SafeWriter writer;
    if (!writer.OpenReplacing(in, folder_.File(L"žurnalas.txt"), &reason)) continue;
    in.Close();
    if (writer.Write(content.data(), content.size(), &reason) && writer.Commit(&reason)) ++replaced;
  }
  stop = true;
  appender.join();
  const std::string final_text = ReadBytes(path);
  for (const int k : appended) {
    EXPECT_NE(final_text.find("eilute " + std::to_string(k) + "\n"), std::string::npos) << "append " << k << " lost";
  }
  EXPECT_GT(replaced, 0);
  EXPECT_GT(appended.size(), 0u);
  EXPECT_EQ(folder_.Names(), std::set<std::string>{test::Utf8Of(L"žurnalas.txt")});
  std::cout << replaced << " replacements, " << appended.size() << " appends\n";
}

// The access list the system reads back from a replaced file, written as
// SDDL (owner-only, protected: "D:P(A;;FA;;;S-1-5-...)").
std::string AccessListOf(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return "(unreadable)";
  LPWSTR text = nullptr;
  std::string result = "(no text)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    result = test::Utf8Of(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

// A file only its owner may use is never opened to more by a replacement:
// in place, its access list is carried or the file is left as it was (as on
// Linux); over it, carried or named in the notice. Both lists are compared as
// the system reads them back. Wine keeps the Unix rights and ignores a list
// that is set, so there the owner-only file is a second name (a hard link) of
// one the build made with rights 0600, and in place is refused.
TEST_F(WinFileIo, ReplacingNeverWidensTheAccessList) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<unsigned char> user_buffer(256);
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user_buffer.data(), static_cast<DWORD>(user_buffer.size()), &size));
  CloseHandle(token);
  EXPLICIT_ACCESSW owner_only{};
  owner_only.grfAccessPermissions = FILE_ALL_ACCESS;
  owner_only.grfAccessMode = SET_ACCESS;
  owner_only.grfInheritance = NO_INHERITANCE;
  owner_only.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  owner_only.Trustee.TrusteeType = TRUSTEE_IS_USER;
  owner_only.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user_buffer.data())->User.Sid);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &owner_only, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));

  const std::wstring fresh = folder_.Wide(L"naujas.txt");
  WriteBytes(fresh, "x");
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "over it");
    const std::wstring path = folder_.Wide(L"slaptas.txt");
    bool linked = false;
#ifdef VESMIRA_OWNER_ONLY_FIXTURE
    linked = CreateHardLinkW(path.c_str(), test::WideOfUtf8(VESMIRA_OWNER_ONLY_FIXTURE).c_str(), nullptr) != 0;
#endif
    if (!linked) {
      WriteBytes(path, "senas");
      ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      acl, nullptr),
                static_cast<DWORD>(ERROR_SUCCESS));
    }
    const std::string before = AccessListOf(path);
    // Were a new file read back alike, nothing here could tell a kept list from a widened one.
    ASSERT_NE(before, AccessListOf(fresh)) << before;
    std::string reason;
    SafeWriter writer;
    bool committed = false;
    if (in_place) {
      InputFile in;
      ASSERT_TRUE(in.Open(folder_.File(L"slaptas.txt"), &reason)) << reason;
      ASSERT_TRUE(writer.OpenReplacing(in, folder_.File(L"slaptas.txt"), &reason)) << reason;
      in.Close();
    } else {
      ASSERT_TRUE(writer.Open(folder_.File(L"slaptas.txt"), &reason)) << reason;
    }
    ASSERT_TRUE(writer.Write("naujas", 6, &reason)) << reason;
    committed = writer.Commit(&reason);
    if (in_place && !committed) {
      EXPECT_NE(reason.find("cannot keep the file's access list"), std::string::npos) << reason;
      EXPECT_EQ(ReadBytes(path), "senas");
      std::cout << "in place refused: " << reason << "\n";
    } else {
      ASSERT_TRUE(committed) << reason;
      EXPECT_EQ(ReadBytes(path), "naujas");
      if (in_place || writer.Notice().empty()) {
        EXPECT_EQ(AccessListOf(path), before);
      } else {
        EXPECT_NE(writer.Notice().find("could not keep the replaced file's access list"), std::string::npos)
            << writer.Notice();
        std::cout << "over it: " << writer.Notice() << "\n";
      }
    }
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"naujas.txt", "slaptas.txt"}));
    DeleteFileW(path.c_str());
  }
  LocalFree(acl);
}

#ifdef VESMIRA_LINK_FIXTURE
// The build made "link.txt" -> "target.txt" as a symbolic link of the host
// system. Writing through the link changes the file it names and keeps the link.
TEST(WinFileIoLink, WritingThroughASymbolicLinkChangesItsTarget) {
  const std::string folder = VESMIRA_LINK_FIXTURE;
  const std::string target = folder + "/target.txt";
  const std::string link = folder + "/link.txt";
  if (!PathExists(link)) GTEST_SKIP() << "no link fixture at " << link;
  std::string reason;
  ASSERT_TRUE(WriteFileSafely(target, "before\n", &reason)) << reason;
  ASSERT_TRUE(WriteFileSafely(link, "through the link\n", &reason)) << reason;
  std::string content;
  ASSERT_TRUE(ReadWholeFile(target, &content, &reason)) << reason;
  EXPECT_EQ(content, "through the link\n");
  ASSERT_TRUE(ReadWholeFile(link, &content, &reason)) << reason;
  EXPECT_EQ(content, "through the link\n");
  // A replaced link would have become a file of its own: writing the target
  // again must still show through it.
  ASSERT_TRUE(WriteFileSafely(target, "after\n", &reason)) << reason;
  ASSERT_TRUE(ReadWholeFile(link, &content, &reason)) << reason;
  EXPECT_EQ(content, "after\n");
}

#endif

}  // namespace
}  // namespace vesmira::platform
