/*
 * Checks the Windows version describer against hand-built VersionFacts, so no real Windows query
 * runs. Small builders start from a consistent NT record and change one fact at a time. A single
 * table of cases then pins the exact output string, spacing included, for each branch. Further
 * tests cover the edition-name table, the exception for a registry value of the wrong type, and a
 * FactsProvider subclass whose GetOSInfo queries facts again on each call. The last tests cover
 * the one-line Linux description built from key=value release text, the kernel release and the
 * machine name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sysinfo/getwinversioninfo.h"
#include "sysinfo/linux_description.h"
#include "sysinfo/os_facts.h"

namespace Getwinversioninfo {
namespace {

using vesmira::sysinfo::DescribeLinux;

// Both queries answered with the same version: what a healthy system reports.
VersionFacts Nt(std::uint32_t major, std::uint32_t minor, std::uint8_t product_type,
                std::uint16_t suite_mask = 0, std::uint16_t arch = 0) {
  VersionFacts f;
  // Both answered flags are set, as on a healthy system. A case that needs a failed query clears
  // one flag afterwards.
  f.extended_answered = f.basic_answered = true;
  f.extended = f.basic = VersionRecord{major, minor, 2, 0};
  f.product_type = product_type;
  f.suite_mask = suite_mask;
  f.processor_architecture = arch;
  return f;
}

// Starts from Nt's major version 4 and sets platform id 1 in both records. csd_unit1 is the letter
// the cases use to tell OSR2 from 95, and SE from 98.
VersionFacts Win9x(std::uint32_t minor, char16_t csd_unit1) {
  VersionFacts f = Nt(4, minor, 0);
  f.extended.platform_id = f.basic.platform_id = 1;
  f.extended.csd_unit1 = f.basic.csd_unit1 = csd_unit1;
  return f;
}

// Takes the facts by value, applies the lambda to that copy and returns it, so a case can change
// one field inline.
template <typename Change>
VersionFacts With(VersionFacts f, Change change) {
  change(f);
  return f;
}

// Without this builder, GetProductInfo counts as absent, which is the path the plain Nt cases
// test.
VersionFacts ProductInfo(VersionFacts f, std::uint32_t type) {
  f.get_product_info_present = true;
  f.product_info_type = type;
  return f;
}

// Sets the build in both records. The cases use it to split Windows 10 from 11 at build 22000 and
// to pick the server year.
VersionFacts Build(VersionFacts f, std::uint32_t build) {
  f.extended.build = f.basic.build = build;
  return f;
}

// kind chooses a text value, a missing value, or one of another type; text is only the content of
// a kText value.
VersionFacts Registry(VersionFacts f, RegistryValue kind, std::string text = {}) {
  f.registry = kind;
  f.registry_text = std::move(text);
  return f;
}

struct Case {
  const char* what;
  VersionFacts facts;
  std::string expected;
};

// Each row is one branch of the describer. Expected strings are typed out literally, spaces and
// all, so a changed word or space fails the test.
std::vector<Case> Cases() {
  // For example, build 21999 still gives Windows 10 and 22000 gives 11. The row with version 6.1
  // and build 22000 shows that the build matters only for major version 10.
  return {
      {"no query answers", VersionFacts{}, "Error"},
      {"win32s", With(Nt(3, 10, 1), [](auto& f) { f.basic.platform_id = 0; }), "Microsoft Win32s"},
      {"platform 3", With(Nt(6, 1, 1), [](auto& f) { f.basic.platform_id = 3; }), "Unknown"},
      {"95 OSR2", Win9x(0, u'C'), "Windows 95 OSR2"},
      {"95", Win9x(0, u'B'), "Windows 95 "},
      {"98 SE", Win9x(10, u'A'), "Windows 98 SE"},
      {"98", Win9x(10, 0), "Windows 98 "},
      {"Me", Win9x(90, u'A'), "Windows Me"},
      {"9x 4.3", Win9x(3, 0), "Error"},
      {"NT 4 without the extended query",
       With(Nt(4, 0, 1), [](auto& f) { f.extended_answered = false; }), "Windows NT "},
      {"NT 4 workstation", Nt(4, 0, 1), "Windows NT Professional"},
      {"NT 3.51 server", Nt(3, 51, 3), "Windows NT Server"},
      {"XP Media Center Personal",
       With(Nt(5, 1, 1, 0x0200), [](auto& f) { f.media_center = true; }),
       "Windows XP Media CenterPersonal"},
      {"XP Home Premium mask", Nt(5, 1, 1, 0x0300), "Windows XP Home Premium"},
      {"XP personal with a further bit", Nt(5, 1, 1, 0x0201), "Windows XP Professional"},
      {"XP x64 ignores SM_SERVERR2",
       With(Nt(5, 2, 1, 0, 9), [](auto& f) { f.server_r2 = true; }),
       "Windows XP Professional x64 Professional"},
      {"2003 R2 datacenter", With(Nt(5, 2, 3, 0x0080), [](auto& f) { f.server_r2 = true; }),
       "Windows Server 2003 R2DataCenter Server"},
      {"2003 R2 mask 0x0082", With(Nt(5, 2, 3, 0x0082), [](auto& f) { f.server_r2 = true; }),
       "Windows Server 2003 R2Server"},
      {"2003 advanced", Nt(5, 2, 3, 0x0002), "Windows Server 2003 Advanced Server"},
      {"2003 on a 32-bit workstation", Nt(5, 2, 1, 0, 0), "Windows Server 2003 Professional"},
      {"2000", Nt(5, 0, 1), "Windows 2000 Professional"},
      {"7 Ultimate 64", ProductInfo(Nt(6, 1, 1, 0, 9), 0x1C), "Windows 7 Ultimate Edition 64-bit"},
      {"7 unknown edition", ProductInfo(Nt(6, 1, 1, 0, 9), 0x23), "Windows 7  64-bit"},
      {"2008 without GetProductInfo", Nt(6, 0, 3, 0, 0), "Windows Server 2008  32-bit" "Server"},
      {"6.3 professional", ProductInfo(Nt(6, 3, 1, 0, 0), 0x30),
       "Unknown Windows version Professional 32-bit"},
      {"Vista on architecture 6", ProductInfo(Nt(6, 0, 1, 0, 6), 0x06), "Windows Vista Business Edition"},
      {"8 on architecture 5", ProductInfo(Nt(6, 2, 1, 0, 5), 0x03), "Windows 8 Home Premium Edition"},
      {"2008 R2 datacenter core", ProductInfo(Nt(6, 1, 3, 0, 9), 0x0C),
       "Windows Server 2008 R2 Server Datacenter Edition (core installation) 64-bit"},
      {"2012 undefined product", ProductInfo(Nt(6, 2, 3, 0, 9), 0), "Windows Server 2012 An unknown product 64-bit"},
      {"10 Pro 64", ProductInfo(Build(Nt(10, 0, 1, 0x0100, 9), 19045), 0x30), "Windows 10 Professional 64-bit"},
      {"10 Home 32", ProductInfo(Build(Nt(10, 0, 1, 0x0300, 0), 10240), 0x65), "Windows 10 Home 32-bit"},
      {"10 last build before 11", ProductInfo(Build(Nt(10, 0, 1, 0, 9), 21999), 0x04),
       "Windows 10 Enterprise Edition 64-bit"},
      {"11 first build", ProductInfo(Build(Nt(10, 0, 1, 0, 9), 22000), 0x30), "Windows 11 Professional 64-bit"},
      {"11 Education", ProductInfo(Build(Nt(10, 0, 1, 0, 9), 26100), 0x79), "Windows 11 Education 64-bit"},
      {"11 unknown edition", ProductInfo(Build(Nt(10, 0, 1, 0, 12), 22631), 0x4242), "Windows 11 "},
      {"Server 2016", ProductInfo(Build(Nt(10, 0, 3, 0, 9), 14393), 0x07),
       "Windows Server 2016 Server Standard Edition (full installation) 64-bit"},
      {"Server 2019", ProductInfo(Build(Nt(10, 0, 3, 0, 9), 17763), 0x08),
       "Windows Server 2019 Server Datacenter Edition (full installation) 64-bit"},
      {"Server 2022", ProductInfo(Build(Nt(10, 0, 3, 0, 9), 20348), 0x0D),
       "Windows Server 2022 Server Standard Edition (core installation) 64-bit"},
      {"Server 2025", ProductInfo(Build(Nt(10, 0, 3, 0, 9), 26100), 0x08),
       "Windows Server 2025 Server Datacenter Edition (full installation) 64-bit"},
      {"domain controller is a server", ProductInfo(Build(Nt(10, 0, 2, 0, 9), 20348), 0x07),
       "Windows Server 2022 Server Standard Edition (full installation) 64-bit"},
      {"10 without GetProductInfo", Build(Nt(10, 0, 1, 0x0100, 9), 19045), "Windows 10  64-bitProfessional"},
      {"10.1 is not known", ProductInfo(Build(Nt(10, 1, 1, 0, 9), 30000), 0x30), "Error 64-bitProfessional"},
      {"11 does not change the older branches", ProductInfo(Build(Nt(6, 1, 1, 0, 9), 22000), 0x65),
       "Windows 7  64-bit"},
      {"5.3 workstation", Nt(5, 3, 1), "ErrorProfessional"},
      {"2000 domain controller SERVERNT",
       Registry(Nt(5, 0, 2), RegistryValue::kText, "SeRvErNt"), "Windows 2000 Server"},
      {"2000 domain controller WinNT", Registry(Nt(5, 0, 2), RegistryValue::kText, "winnt"),
       "Windows 2000 Workstation"},
      {"non-ASCII letters are not capitalised",
       Registry(Nt(5, 0, 2), RegistryValue::kText, "servernt\xC4\x97"), "Windows 2000 "},
      {"key missing", Nt(5, 0, 2), "Windows 2000 "},
      {"value missing", Registry(Nt(5, 0, 2), RegistryValue::kMissing), "Windows 2000 "},
      {"other text", Registry(Nt(5, 0, 2), RegistryValue::kText, "LanmanNT"), "Windows 2000 "},
      {"registry is not read when an edition was appended",
       Registry(ProductInfo(Nt(6, 1, 2, 0, 0), 0x07), RegistryValue::kNotText),
       "Windows Server 2008 R2 Server Standard Edition (full installation) 32-bit"},
      {"unlicensed", ProductInfo(Nt(6, 1, 1, 0, 9), 0xABCDABCD),
       "Windows 7 Unlicensed product 64-bit"},
      {"basic query fails: the extended record's own version",
       With(Nt(5, 1, 1, 0x0200), [](auto& f) { f.basic_answered = false; f.basic = {}; }),
       "Windows XP Personal"},
      {"the basic record's version wins over the extended one",
       With(Nt(6, 1, 1, 0, 9), [](auto& f) { f.basic.major = 5; f.basic.minor = 0; }),
       "Windows 2000 Professional"},
      {"extended query fails: product type counts as 0",
       With(Nt(6, 1, 1, 0x0200, 9), [](auto& f) { f.extended_answered = false; }),
       "Windows Server 2008 R2  64-bit"},
  };
}

// SCOPED_TRACE names the failing row, since every case shares one EXPECT.
TEST(Describe, DecisionTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Describe(c.facts), c.expected);
  }
}

TEST(Describe, EditionTableHoldsEveryCode) {
  const std::vector<std::pair<std::uint32_t, std::string>> rows = {
      {0x00, "An unknown product"},
      {0x05, "Home Basic Edition"},
      {0x0F, "Server Enterprise Edition for Itanium-based Systems"},
      {0x10, "Business Edition"},
      {0x1E, "Windows Essential Business Server Management Server Edition"},
      {0x22, "Home Premium Server Edition"},
      {0x2A, "Hyper-V Server Edition"},
      {0x31, "Professional"},
      {0x67, "Professional with Media Center"},
  };
  for (const auto& [code, text] : rows) EXPECT_EQ(EditionText(code), text) << code;
  int known = 0;
  // The run 0x00 to 0x22 holds 0x23 codes, that is 35, so the expected count is 35 plus the four
  // single codes.
  for (std::uint32_t code = 0; code < 0x100; ++code) known += !EditionText(code).empty();
  EXPECT_EQ(known, 0x23 + 1 + 3);  // 0x00..0x22, 0x2A, 0x30, 0x31, 0x67
  // Each code sits just outside a known run. 0xABCDABCC is one below the code the cases show as
  // unlicensed, yet it still has no text.
  for (std::uint32_t code : {0x23u, 0x29u, 0x2Bu, 0x2Fu, 0x32u, 0x66u, 0x68u, 0xABCDABCCu}) {
    EXPECT_EQ(EditionText(code), "") << code;
  }
}

// Uses try and catch rather than EXPECT_THROW so the message text can be checked as well.
TEST(Describe, RegistryValueOfAnotherTypeRaises) {
  const VersionFacts f = Registry(Nt(5, 0, 2), RegistryValue::kNotText);
  try {
    Describe(f);
    FAIL() << "no exception";
  } catch (const RegistryReadError& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'ProductType'");
  }
}

// Stands in for the real queries: it returns the same stored facts each time and counts the calls.
class TableProvider : public FactsProvider {
 public:
  explicit TableProvider(VersionFacts f) : facts_(std::move(f)) {}
  VersionFacts Facts() override {
    ++calls;
    return facts_;
  }
  int calls = 0;

 private:
  VersionFacts facts_;
};

// Two calls and two counted queries show that GetOSInfo does not cache its result.
TEST(FactsProvider, DescribesFreshFactsOnEveryCall) {
  TableProvider provider(ProductInfo(Nt(6, 1, 1, 0, 9), 0x1C));
  EXPECT_EQ(provider.GetOSInfo(), "Windows 7 Ultimate Edition 64-bit");
  EXPECT_EQ(provider.GetOSInfo(), "Windows 7 Ultimate Edition 64-bit");
  EXPECT_EQ(provider.calls, 2);
}

// PRETTY_NAME wins over NAME, and double or single quotes are stripped with escaped quotes undone.
// Leading spaces and a CR are ignored. The machine name alone decides between 64-bit and 32-bit,
// as x86_64, aarch64 and s390x against i686 and armv7l show.
TEST(DescribeLinux, OneLine) {
  const std::string debian =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n";
  EXPECT_EQ(DescribeLinux(debian, "6.1.0-18-amd64", "x86_64"),
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 64-bit");
  EXPECT_EQ(DescribeLinux(debian, "6.1.0-18-686", "i686"),
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-686 32-bit");
  EXPECT_EQ(DescribeLinux("NAME='Alpine'\n", "6.6.1", "aarch64"), "Alpine, Linux 6.6.1 64-bit");
  EXPECT_EQ(DescribeLinux("  PRETTY_NAME=\"Say \\\"hi\\\"\"\r\n", "5.4", "armv7l"),
            "Say \"hi\", Linux 5.4 32-bit");
  EXPECT_EQ(DescribeLinux("PRETTY_NAME=Plain\n", "6.0", "s390x"), "Plain, Linux 6.0 64-bit");
  // With no release text only the kernel part remains; with nothing at all, just the word Linux.
  EXPECT_EQ(DescribeLinux("", "6.0", "x86_64"), "Linux 6.0 64-bit");
  EXPECT_EQ(DescribeLinux("", "", ""), "Linux");
  // Never more than one line.
  EXPECT_EQ(DescribeLinux("PRETTY_NAME=\"A\tB\x1b[31m\"\n", "6\n0", "x86_64"),
            "AB[31m, Linux 60 64-bit");
}

#ifndef _WIN32
// Runs against the real system, so only the shape is checked: a kernel part, a bitness suffix and
// no newline.
TEST(GetOSInfo, DescribesTheRunningLinux) {
  const std::string line = GetOSInfo();
  EXPECT_NE(line.find("Linux "), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(" 64-bit") || line.ends_with(" 32-bit")) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}
#endif

}  // namespace
}  // namespace Getwinversioninfo
