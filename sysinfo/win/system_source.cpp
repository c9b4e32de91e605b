// The facts that Windows reports about itself, read afresh on every call.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/wide.h"
#include "sysinfo/os_facts.h"
#include "sysinfo/win/windows_facts.h"

namespace Getwinversioninfo {
namespace {

// Returns null when KERNEL32.DLL is not found or does not export the name. The cast goes through
// void* to turn the FARPROC into the wanted function type.
template <typename Function>
Function LookUpKernel32(const char* name) {
  // The library is part of every process; it is neither loaded nor freed here.
  HMODULE kernel32 = GetModuleHandleW(L"KERNEL32.DLL");
  if (!kernel32) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

VersionRecord RecordOf(const OSVERSIONINFOW& info) {
  VersionRecord r;
  r.major = info.dwMajorVersion;
  r.minor = info.dwMinorVersion;
  r.platform_id = info.dwPlatformId;
  r.build = info.dwBuildNumber;
  // Only the second code unit of the service-pack text is kept, which the 9x naming compares with
  // C and A.
  r.csd_unit1 = static_cast<std::uint16_t>(info.szCSDVersion[1]);
  return r;
}

// HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions "ProductType", read only.
void ReadProductOptions(VersionFacts* facts) {
  // Leaves registry as kKeyNotOpened, kMissing, kNotText or kText. The first query asks only for
  // the type and the size in bytes.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0,
                    KEY_READ, &key) != ERROR_SUCCESS) {
    facts->registry = RegistryValue::kKeyNotOpened;
    return;
  }
  facts->registry = RegistryValue::kMissing;
  DWORD type = 0;
  DWORD size = 0;
  LONG status = RegQueryValueExW(key, L"ProductType", nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      facts->registry = RegistryValue::kNotText;
    } else if (size >= sizeof(wchar_t)) {
      // Room for one more code unit: a stored text need not end in a NUL.
      std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
      DWORD bytes = size;
      status = RegQueryValueExW(key, L"ProductType", nullptr, &type,
                                reinterpret_cast<BYTE*>(text.data()), &bytes);
      if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // Example: a 12-byte WinNT with its NUL gives a 7-unit buffer and a length of 6, and
        // wcsnlen stops at the NUL for the 5-unit WinNT. The clamp keeps the length inside the
        // buffer if the second read reports more bytes than the first.
        std::size_t length = bytes / sizeof(wchar_t);
        if (length > text.size() - 1) length = text.size() - 1;
        const std::wstring value(text.data(), wcsnlen(text.data(), length));
        // An empty text leaves registry at kMissing.
        if (!value.empty()) {
          facts->registry = RegistryValue::kText;
          facts->registry_text = vesmira::platform::win::ToUtf8(value);
        }
      }
    }
  }
  RegCloseKey(key);
}

class WindowsFactsProvider : public FactsProvider {
 public:
  VersionFacts Facts() override {
    // Both GetVersionExW queries run on every call, each on a zeroed structure with its own size,
    // so each flag records whether that size was accepted.
    VersionFacts facts;
    OSVERSIONINFOEXW extended;
    std::memset(&extended, 0, sizeof extended);
    extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);  // 284
    facts.extended_answered = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)) != 0;
    OSVERSIONINFOW basic;
    std::memset(&basic, 0, sizeof basic);
    basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);  // 276
    facts.basic_answered = GetVersionExW(&basic) != 0;
    // Extended fields are copied only when that query answered; otherwise they keep their zero
    // defaults.
    if (facts.extended_answered) {
      facts.extended = RecordOf(*reinterpret_cast<const OSVERSIONINFOW*>(&extended));
      facts.suite_mask = extended.wSuiteMask;
      facts.product_type = extended.wProductType;
    }
    if (facts.basic_answered) facts.basic = RecordOf(basic);

    SYSTEM_INFO system;
    std::memset(&system, 0, sizeof system);
    // GetNativeSystemInfo is preferred so that a 32-bit process on 64-bit Windows reports the
    // machine's architecture.
    if (GetNativeSystemInfo) {
      GetNativeSystemInfo(&system);
    } else {
      ::GetSystemInfo(&system);
    }
    facts.processor_architecture = system.wProcessorArchitecture;
    facts.media_center = ::GetSystemMetrics(SM_MEDIACENTER) != 0;
    facts.server_r2 = ::GetSystemMetrics(SM_SERVERR2) != 0;

    facts.get_product_info_present = GetProductInfo != nullptr;
    // Must come after both records are filled, because it picks between them.
    const VersionRecord version = EffectiveVersion(facts);
    // Called only for major versions 6 and 10, whose names use it. Elsewhere product_info_type
    // stays 0, while get_product_info_present still reports that the function exists.
    if (GetProductInfo && (version.major == 6 || version.major == 10)) {
      DWORD type = 0;  // stands when the call writes nothing
      GetProductInfo(version.major, version.minor, 0, 0, &type);
      facts.product_info_type = type;
    }
    ReadProductOptions(&facts);
    return facts;
  }
};

}  // namespace

// Looked up by name, so the program also starts on systems that lack them.
const GetProductInfoFunction GetProductInfo = LookUpKernel32<GetProductInfoFunction>("GetProductInfo");
const GetNativeSystemInfoFunction GetNativeSystemInfo =
    LookUpKernel32<GetNativeSystemInfoFunction>("GetNativeSystemInfo");

OSInfoSource& SystemOSInfoSource() {
  static WindowsFactsProvider source;
  return source;
}

}  // namespace Getwinversioninfo
