/*
 * Turns the VersionFacts that a provider gathered into the one-line Windows description, without
 * calling Windows, so tests can feed it any facts. Describe picks a version record with
 * EffectiveVersion and branches on platform and version numbers. It then adds an edition from the
 * GetProductInfo tables or, when that function is absent, a suffix from product type, suite mask
 * or registry text, and appends the processor's bitness from major version 6 on. The edition
 * tables are searched linearly, and the first matching code wins.
 */
#include <cstdint>

#include "language/texts.h"
#include "sysinfo/os_facts.h"

namespace Getwinversioninfo {
namespace {

// Values of platform_id, product_type and processor_architecture that the branches below test for.
constexpr std::uint32_t kPlatformWin32s = 0;
constexpr std::uint32_t kPlatformWindows = 1;
constexpr std::uint32_t kPlatformNt = 2;
constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint8_t kServer = 3;
constexpr std::uint16_t kArchIntel = 0;
constexpr std::uint16_t kArchAmd64 = 9;

struct Edition {
  std::uint32_t code;
  const char* text;
};

constexpr Edition kEditions[] = {
    {0x00, "An unknown product"},
    {0x01, "Ultimate Edition"},
    {0x02, "Home Basic Edition"},
    {0x03, "Home Premium Edition"},
    {0x04, "Enterprise Edition"},
    {0x05, "Home Basic Edition"},
    {0x06, "Business Edition"},
    {0x07, "Server Standard Edition (full installation)"},
    {0x08, "Server Datacenter Edition (full installation)"},
    {0x09, "Small Business Server"},
    {0x0A, "Server Enterprise Edition (full installation)"},
    {0x0B, "Starter Edition"},
    {0x0C, "Server Datacenter Edition (core installation)"},
    {0x0D, "Server Standard Edition (core installation)"},
    {0x0E, "Server Enterprise Edition (core installation)"},
    {0x0F, "Server Enterprise Edition for Itanium-based Systems"},
    {0x10, "Business Edition"},
    {0x11, "Web Server Edition"},
    {0x12, "Cluster Server Edition"},
    {0x13, "Home Server Edition"},
    {0x14, "Storage Server Express Edition"},
    {0x15, "Storage Server Standard Edition"},
    {0x16, "Storage Server Workgroup Edition"},
    {0x17, "Storage Server Enterprise Edition"},
    {0x18, "Server for Small Business Edition"},
    {0x19, "Small Business Server Premium Edition"},
    {0x1A, "Home Premium Edition"},
    {0x1B, "Enterprise Edition"},
    {0x1C, "Ultimate Edition"},
    {0x1D, "Web Server Edition (core installation)"},
    {0x1E, "Windows Essential Business Server Management Server Edition"},
    {0x1F, "Windows Essential Business Server Security Server Edition"},
    {0x20, "Windows Essential Business Server Messaging Server Edition"},
    {0x21, "Server Foundation"},
    {0x22, "Home Premium Server Edition"},
    {0x2A, "Hyper-V Server Edition"},
    {0x30, "Professional"},
    {0x31, "Professional"},
    {0x67, "Professional with Media Center"},
    {0xABCDABCD, "Unlicensed product"},
};

// Editions that came with Windows 10; the older table stays as it was for
// the older systems.
constexpr Edition kNewerEditions[] = {
    {0x62, "Home N"},
    {0x63, "Home China"},
    {0x64, "Home Single Language"},
    {0x65, "Home"},
    {0x79, "Education"},
    {0x7A, "Education N"},
    {0x7D, "Enterprise LTSC"},
    {0x7E, "Enterprise LTSC N"},
    {0xA1, "Pro for Workstations"},
    {0xA2, "Pro for Workstations N"},
    {0xA4, "Pro Education"},
    {0xAF, "Enterprise multi-session"},
    {0xBC, "IoT Enterprise"},
};

// Tries the older table first, so a code found there keeps its older text. Type 0 is in that
// table, so a GetProductInfo call that wrote nothing reads as An unknown product and never reaches
// the newer table.
std::string NewerEditionText(std::uint32_t product_type) {
  std::string text = EditionText(product_type);
  if (!text.empty()) return text;
  for (const Edition& e : kNewerEditions) {
    if (e.code == product_type) return e.text;
  }
  return {};
}

// Windows 10 and later all report 10.0; the build tells them apart.
std::string Windows10Name(const VersionRecord& v, bool workstation) {
  // Example: a workstation at build 22631 is Windows 11 and at 19045 Windows 10; a server at build
  // 20348 is Server 2022.
  if (workstation) return v.build >= 22000 ? "Windows 11 " : "Windows 10 ";
  if (v.build >= 26100) return "Windows Server 2025 ";
  if (v.build >= 20348) return "Windows Server 2022 ";
  if (v.build >= 17763) return "Windows Server 2019 ";
  return "Windows Server 2016 ";
}

// Changes only ASCII letters, so the registry text is matched without regard to case while its
// other UTF-8 bytes stay as they are.
std::string AsciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string Windows9xName(const VersionRecord& v) {
  // Stays Error for a major version 4 record with any other minor number. csd_unit1 is the second
  // code unit of the service-pack text, so a C there marks OSR2 and an A marks SE.
  std::string d = "Error";
  if (v.major == 4 && v.minor == 0) {
    d = "Windows 95 ";
    if (v.csd_unit1 == 'C') d += "OSR2";
  }
  if (v.major == 4 && v.minor == 10) {
    d = "Windows 98 ";
    if (v.csd_unit1 == 'A') d += "SE";
  }
  if (v.major == 4 && v.minor == 90) d = "Windows Me";
  return d;
}

std::string ProductTypeSuffix(const VersionFacts& f) {
  // Product types 1 and 3 are settled by the suite mask, compared for equality, so a mask with any
  // extra bit set gives plain Professional or Server. Any other product type, 2 included, falls
  // through to the registry value.
  if (f.product_type == kWorkstation) {
    if (f.suite_mask == 0x0200) return "Personal";
    if (f.suite_mask == 0x0300) return "Home Premium";
    return "Professional";
  }
  if (f.product_type == kServer) {
    if (f.suite_mask == 0x0080) return "DataCenter Server";
    if (f.suite_mask == 0x0002) return "Advanced Server";
    return "Server";
  }
  // A key that did not open or a missing value gives an empty suffix, not an error.
  switch (f.registry) {
    case RegistryValue::kKeyNotOpened:
    case RegistryValue::kMissing:
      return {};
    case RegistryValue::kNotText:
      throw RegistryReadError("Invalid data type for 'ProductType'");
    case RegistryValue::kText:
      break;
  }
  // Example: a registry text of WinNt becomes WINNT and yields Workstation; an unknown text yields
  // nothing.
  const std::string type = AsciiUpper(f.registry_text);
  if (type == "WINNT") return "Workstation";
  if (type == "SERVERNT") return "Server";
  return {};
}

}  // namespace

VersionRecord EffectiveVersion(const VersionFacts& facts) {
  return facts.basic_answered ? facts.basic : facts.extended;
}

std::string EditionText(std::uint32_t product_type) {
  for (const Edition& e : kEditions) {
    if (e.code == product_type) return e.text;
  }
  return {};
}

std::string Describe(const VersionFacts& facts) {
  if (!facts.extended_answered && !facts.basic_answered) return "Error";
  // The copy loses the product type and suite mask when the extended query failed. Both then read
  // 0, so workstation is false and version 6 systems get the server names.
  VersionFacts f = facts;
  if (!f.extended_answered) {
    f.product_type = 0;
    f.suite_mask = 0;
  }
  const VersionRecord v = EffectiveVersion(facts);
  // Decides whether the product-type suffix is appended. It is cleared wherever GetProductInfo
  // supplies an edition, so edition and suffix are never both added.
  bool extended = f.extended_answered;

  // Win32s and the 9x family are named from the version alone, with no bitness or suffix.
  switch (v.platform_id) {
    case kPlatformWin32s:
      return "Microsoft Win32s";
    case kPlatformWindows:
      return Windows9xName(v);
    case kPlatformNt:
      break;
    default:
      return "Unknown";
  }

  const bool workstation = f.product_type == kWorkstation;
  std::string d = "Error";
  if (v.major <= 4) {
    d = "Windows NT ";
  } else if (v.major == 5) {
    if (v.minor == 0) {
      d = "Windows 2000 ";
    } else if (v.minor == 1) {
      d = "Windows XP ";
      if (f.media_center) d += "Media Center";
    } else if (v.minor == 2) {
      // Version 5.2 covers both the 64-bit XP and Server 2003; only a workstation on an AMD64
      // processor is named XP.
      if (workstation && f.processor_architecture == kArchAmd64) {
        d = "Windows XP Professional x64 ";
      } else {
        d = f.server_r2 ? "Windows Server 2003 R2" : "Windows Server 2003 ";
      }
    }
  } else if (v.major == 6) {
    switch (v.minor) {
      case 0:
        d = workstation ? "Windows Vista " : "Windows Server 2008 ";
        break;
      case 1:
        d = workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
        break;
      case 2:
        d = workstation ? "Windows 8 " : "Windows Server 2012 ";
        break;
      default:
        d = "Unknown Windows version ";
        break;
    }
    // When GetProductInfo exists, its edition replaces the product-type suffix, even when the
    // edition text is empty for an unknown code.
    if (f.get_product_info_present) {
      d += EditionText(f.product_info_type);
      extended = false;
    }
  } else if (v.major == 10 && v.minor == 0) {
    d = Windows10Name(v, workstation);
    if (f.get_product_info_present) {
      d += NewerEditionText(f.product_info_type);
      extended = false;
    }
  }
  // Example: 10.0 build 22631, workstation, GetProductInfo code 0x30 and architecture 9 give
  // Windows 11 Professional followed by the translated 64-bit. Architectures other than 0 and 9
  // add nothing.
  if (v.major >= 6) {
    if (f.processor_architecture == kArchAmd64) {
      d += " " + vesmira::language::Tr(N_("64-bit"));
    } else if (f.processor_architecture == kArchIntel) {
      d += " " + vesmira::language::Tr(N_("32-bit"));
    }
  }
  if (extended) d += ProductTypeSuffix(f);
  return d;
}

}  // namespace Getwinversioninfo
