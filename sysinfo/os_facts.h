#pragma once
// The description of a Windows system as a pure function of what Windows
// reports, and the sources that gather those facts on a running system.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Getwinversioninfo {

// The fields of a version record (OSVERSIONINFOW / the first part of
// OSVERSIONINFOEXW) that the description reads.
struct VersionRecord {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t platform_id = 0;
  std::uint16_t csd_unit1 = 0;  // second UTF-16 code unit of szCSDVersion
  std::uint32_t build = 0;      // dwBuildNumber
};

enum class RegistryValue {
  kKeyNotOpened,  // the ProductOptions key did not open for reading
  kMissing,       // no value, or an empty one
  kText,          // a text value: `registry_text`
  kNotText,       // a value of another type: reading it raises
};

// Everything the description depends on. A provider fills it on each call.
struct VersionFacts {
  // GetVersionExW on OSVERSIONINFOEXW (size 284). When an exception comes
  // during the two queries the provider leaves this as it stood then and
  // asks the basic query once more.
  bool extended_answered = false;
  VersionRecord extended;
  std::uint16_t suite_mask = 0;   // wSuiteMask
  std::uint8_t product_type = 0;  // wProductType: 1 workstation, 2 domain controller, 3 server
  // GetVersionExW on OSVERSIONINFOW (size 276).
  bool basic_answered = false;
  VersionRecord basic;

  // GetNativeSystemInfo when the system has it, else GetSystemInfo.
  std::uint16_t processor_architecture = 0;  // 0 Intel, 9 AMD64, ...
  bool media_center = false;                 // GetSystemMetrics(SM_MEDIACENTER) != 0
  bool server_r2 = false;                    // GetSystemMetrics(SM_SERVERR2) != 0

  // GetProductInfo, looked up at start; called with the version numbers of
  // EffectiveVersion() and 0, 0. The provider presets the product type to 0,
  // which stands when the function writes none.
  bool get_product_info_present = false;
  std::uint32_t product_info_type = 0;

  // HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions, value "ProductType".
  RegistryValue registry = RegistryValue::kKeyNotOpened;
  std::string registry_text;  // UTF-8
};

// Raised by Describe where the system's own registry read would raise: the
// value "ProductType" is not text. The window's event loop shows the message.
class RegistryReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The version numbers and platform the description uses: the basic record's
// when the basic query answered, else the extended record's own.
VersionRecord EffectiveVersion(const VersionFacts& facts);

// The edition text for a product type of GetProductInfo; empty when unknown.
std::string EditionText(std::uint32_t product_type);

// The one-line description, never empty. When the extended query did not
// answer, the product type and suite mask count as 0. Throws
// RegistryReadError when it needs the registry value and that is not text.
std::string Describe(const VersionFacts& facts);

// Where GetOSInfo takes its line from.
class OSInfoSource {
 public:
  virtual ~OSInfoSource() = default;
  virtual std::string GetOSInfo() = 0;
};

// A source of Windows facts (the real calls, or a table in tests). Looking up
// the optional functions (GetProductInfo, GetNativeSystemInfo) is the
// provider's start-up work.
class FactsProvider : public OSInfoSource {
 public:
  virtual VersionFacts Facts() = 0;
  std::string GetOSInfo() final { return Describe(Facts()); }
};

// The running system's source, made once (defined per system in
// sysinfo/win/ and sysinfo/linux/).
OSInfoSource& SystemOSInfoSource();

}  // namespace Getwinversioninfo
