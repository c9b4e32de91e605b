// The Windows facts provider on the facts that the running system reports.
// Under Wine the same program is also run as copies that Wine presents as
// other Windows versions, so each branch meets real answers of the calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/wide.h"
#include "sysinfo/getwinversioninfo.h"
#include "sysinfo/os_facts.h"
#include "sysinfo/win/windows_facts.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace Getwinversioninfo {
namespace {

FactsProvider& Provider() {
  auto* provider = dynamic_cast<FactsProvider*>(&SystemOSInfoSource());
  EXPECT_NE(provider, nullptr);
  return *provider;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(WindowsStartUpLookup, FoundTheOptionalFunctionsInKernel32) {
  HMODULE kernel32 = GetModuleHandleW(L"KERNEL32.DLL");
  ASSERT_NE(kernel32, nullptr);
  // Every system these tests run on has both (Vista and later).
  ASSERT_NE(GetNativeSystemInfo, nullptr);
  ASSERT_NE(GetProductInfo, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetNativeSystemInfo),
            reinterpret_cast<void*>(GetProcAddress(kernel32, "GetNativeSystemInfo")));
  EXPECT_EQ(reinterpret_cast<void*>(GetProductInfo),
            reinterpret_cast<void*>(GetProcAddress(kernel32, "GetProductInfo")));
}

TEST(WindowsFacts, ComeFromTheSystem) {
  const VersionFacts facts = Provider().Facts();
  EXPECT_TRUE(facts.extended_answered);
  EXPECT_TRUE(facts.basic_answered);
  EXPECT_EQ(facts.basic.platform_id, 2u);  // VER_PLATFORM_WIN32_NT
  EXPECT_EQ(facts.basic.major, facts.extended.major);
  EXPECT_EQ(facts.basic.minor, facts.extended.minor);
  EXPECT_GE(facts.basic.major, 5u);
  EXPECT_TRUE(facts.get_product_info_present);
  // A 64-bit program runs on a 64-bit processor of one of these kinds.
  SYSTEM_INFO native{};
  ::GetNativeSystemInfo(&native);
  EXPECT_EQ(facts.processor_architecture, native.wProcessorArchitecture);
  EXPECT_TRUE(facts.processor_architecture == PROCESSOR_ARCHITECTURE_AMD64 ||
              facts.processor_architecture == PROCESSOR_ARCHITECTURE_ARM64);
  EXPECT_TRUE(facts.product_type == 1 || facts.product_type == 2 || facts.product_type == 3);
  // ProductOptions is there on every NT system; Wine fills it too.
  EXPECT_EQ(facts.registry, RegistryValue::kText);
  EXPECT_FALSE(facts.registry_text.empty());
}

TEST(WindowsFacts, DescriptionIsOneOfTheTreesLines) {
  const std::string d = GetOSInfo();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d, Describe(Provider().Facts()));
  EXPECT_EQ(d, GetOSInfo());  // the same system gives the same line
  const VersionFacts facts = Provider().Facts();
  // Versions 6.x have a base name of the table, the rest of NT keep "Error"
  // or have one of their own; all end on the architecture or a suffix.
  if (facts.basic.major == 6) {
    EXPECT_EQ(d.rfind("Windows ", 0) == 0 || d.rfind("Unknown Windows version ", 0) == 0, true) << d;
  } else if (facts.basic.major >= 7) {
    EXPECT_EQ(d.rfind("Error", 0), 0u) << d;
  } else {
    EXPECT_EQ(d.rfind("Windows ", 0), 0u) << d;
  }
}

// The ProductOptions value, changed for one test and put back as it was.
class ProductTypeValue {
 public:
  ProductTypeValue() {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof saved_;
    had_ = RegQueryValueExW(key_, L"ProductType", nullptr, &type_, saved_, &size) == ERROR_SUCCESS;
    size_ = size;
  }
  ~ProductTypeValue() {
    if (!key_) return;
    if (had_) {
      RegSetValueExW(key_, L"ProductType", 0, type_, saved_, size_);
    } else {
      RegDeleteValueW(key_, L"ProductType");
    }
    RegCloseKey(key_);
  }
  bool writable() const { return key_ != nullptr; }
  bool Set(DWORD type, const void* data, DWORD size) {
    return RegSetValueExW(key_, L"ProductType", 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  }
  bool Remove() { return RegDeleteValueW(key_, L"ProductType") == ERROR_SUCCESS; }

 private:
  static constexpr const wchar_t* kKey = L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = 0, size_ = 0;
  BYTE saved_[512] = {};
};

TEST(WindowsFacts, RegistryValueIsReadAsTheRegistryHoldsIt) {
  if (!UnderWine()) GTEST_SKIP() << "changes the machine's registry; only in the test prefix";
  ProductTypeValue value;
  if (!value.writable()) GTEST_SKIP() << "ProductOptions cannot be changed here";
  struct Case {
    const char* what;
    DWORD type;
    std::wstring text;  // for text types
    RegistryValue expected;
    const char* expected_text;
  };
  const Case cases[] = {
      {"text", REG_SZ, L"ServerNT", RegistryValue::kText, "ServerNT"},
      {"expandable text", REG_EXPAND_SZ, L"WinNT", RegistryValue::kText, "WinNT"},
      {"empty text", REG_SZ, L"", RegistryValue::kMissing, ""},
      {"a number", REG_DWORD, L"", RegistryValue::kNotText, ""},
      {"bytes", REG_BINARY, L"", RegistryValue::kNotText, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.type == REG_SZ || c.type == REG_EXPAND_SZ) {
      ASSERT_TRUE(value.Set(c.type, c.text.c_str(), static_cast<DWORD>((c.text.size() + 1) * sizeof(wchar_t))));
    } else {
      const DWORD number = 1;
      ASSERT_TRUE(value.Set(c.type, &number, sizeof number));
    }
    const VersionFacts facts = Provider().Facts();
    EXPECT_EQ(facts.registry, c.expected);
    EXPECT_EQ(facts.registry_text, c.expected_text);
  }
  // Text stored without its closing NUL is read to its end and no further.
  const wchar_t bare[] = {L'W', L'i', L'n', L'N', L'T'};
  ASSERT_TRUE(value.Set(REG_SZ, bare, sizeof bare));
  EXPECT_EQ(Provider().Facts().registry_text, "WinNT");
  ASSERT_TRUE(value.Remove());
  EXPECT_EQ(Provider().Facts().registry, RegistryValue::kMissing);
}

// ---- copies presented as other Windows versions (Wine only)

struct Presented {
  const wchar_t* wine_version;  // Wine's name for the version it presents
  std::uint32_t major, minor;
  const char* workstation_start;  // the line's start for a workstation
  const char* server_start;       // and for any other product type
  bool edition;  // GetProductInfo's edition, then the architecture, end the line
};

// The child's answer: "major minor product_type|description".
struct Answer {
  std::uint32_t major = 0, minor = 0, product_type = 0;
  std::string line;
};

Answer RunCopyAs(const vesmira::test::TempDir& folder, const Presented& p, DWORD* exit_code) {
  Answer answer;
  wchar_t own[32768];
  const DWORD n = GetModuleFileNameW(nullptr, own, 32768);
  const std::wstring exe_name = std::wstring(L"vesmira_os_") + p.wine_version + L".exe";
  const std::wstring copy = folder.Wide(exe_name);
  if (!CopyFileW(std::wstring(own, n).c_str(), copy.c_str(), FALSE)) return answer;
  // Wine reads the version for a program by its file name when it starts.
  const std::wstring key_path = L"Software\\Wine\\AppDefaults\\" + exe_name;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return answer;
  const std::wstring value = p.wine_version;
  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);

  const std::wstring output = folder.Wide(L"out.txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + copy + L"\" --print-os-info";
  const BOOL started = CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, folder.path().wstring().c_str(), &si, &pi);
  CloseHandle(out);
  if (started) {
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string text;
    vesmira::test::ReadBytes(output, &text);
    const auto bar = text.find('|');
    if (bar != std::string::npos) {
      unsigned major = 0, minor = 0, type = 0;
      std::sscanf(text.substr(0, bar).c_str(), "%u %u %u", &major, &minor, &type);
      answer = {major, minor, type, text.substr(bar + 1)};
    }
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, key_path.c_str());
  return answer;
}

bool IsEditionText(const std::string& text) {
  for (std::uint32_t code = 0; code < 0x100; ++code) {
    if (EditionText(code) == text) return true;
  }
  return EditionText(0xABCDABCD) == text;
}

TEST(WindowsFacts, EachPresentedVersionTakesItsBranch) {
  if (!UnderWine()) GTEST_SKIP() << "Wine presents other versions; Windows itself does not";
  vesmira::test::TempDir folder("Vesmira sistemos ąž");
  // This program carries the windowed program's manifest, which names the
  // systems up to Windows 10 as supported: so 8.1 and 10 report their own
  // numbers rather than 6.2.
  const Presented cases[] = {
      {L"vista", 6, 0, "Windows Vista ", "Windows Server 2008 ", true},
      {L"win7", 6, 1, "Windows 7 ", "Windows Server 2008 R2 ", true},
      {L"win8", 6, 2, "Windows 8 ", "Windows Server 2012 ", true},
      {L"win2008", 6, 0, "Windows Vista ", "Windows Server 2008 ", true},
      {L"win2008r2", 6, 1, "Windows 7 ", "Windows Server 2008 R2 ", true},
      {L"win81", 6, 3, "Unknown Windows version ", "Unknown Windows version ", true},
      // Major 10: named by product type and build, then edition and architecture.
      {L"win10", 10, 0, "Windows 10 ", "Windows Server 20", true},
      // 5.2: a workstation on AMD64 is XP x64; no architecture piece below 6.
      {L"winxp64", 5, 2, "Windows XP Professional x64 ", "Windows Server 2003 ", false},
      {L"win2003", 5, 2, "Windows XP Professional x64 ", "Windows Server 2003 ", false},
  };
  for (const Presented& p : cases) {
    SCOPED_TRACE(vesmira::platform::win::ToUtf8(p.wine_version));
    DWORD exit_code = 99;
    const Answer a = RunCopyAs(folder, p, &exit_code);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(a.major, p.major);
    EXPECT_EQ(a.minor, p.minor);
    const std::string start = a.product_type == 1 ? p.workstation_start : p.server_start;
    ASSERT_EQ(a.line.substr(0, start.size()), start) << a.line;
    const std::string tail = a.line.substr(start.size());
    if (p.edition) {
      // The edition text, then the architecture; the suffix is left out.
      const std::string end = " 64-bit";
      ASSERT_GE(tail.size(), end.size()) << a.line;
      EXPECT_EQ(tail.substr(tail.size() - end.size()), end) << a.line;
      const std::string edition = tail.substr(0, tail.size() - end.size());
      EXPECT_FALSE(edition.empty()) << a.line;
      EXPECT_TRUE(IsEditionText(edition)) << a.line;
    } else if (a.product_type == 1) {
      EXPECT_TRUE(tail == "Professional" || tail == "Personal" || tail == "Home Premium") << a.line;
    } else {
      EXPECT_TRUE(tail == "Server" || tail == "DataCenter Server" || tail == "Advanced Server") << a.line;
    }
  }
}

}  // namespace
}  // namespace Getwinversioninfo

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-os-info") == 0) {
    const Getwinversioninfo::VersionFacts facts = Getwinversioninfo::Provider().Facts();
    const Getwinversioninfo::VersionRecord v = Getwinversioninfo::EffectiveVersion(facts);
    std::printf("%u %u %u|%s", static_cast<unsigned>(v.major), static_cast<unsigned>(v.minor),
                static_cast<unsigned>(facts.product_type), Getwinversioninfo::GetOSInfo().c_str());
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
