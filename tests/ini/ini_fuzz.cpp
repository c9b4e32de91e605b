// Any file content: reading never fails, a write reads back and disturbs no
// other key, and a refused write leaves the file as it was.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ini_file.h"

namespace {

// The sections and keys include case variants of one name, a name starting with '[' and names
// holding a space. kNames must equal the length of both arrays.
const char* const kSections[] = {"Vesmira", "vesmira", "S", "[x", "a b"};
const char* const kKeys[] = {"input_charset_select", "INPUT_CHARSET_SELECT", "k", "eFormFiller",
                             "x y"};
constexpr std::size_t kNames = 5;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names are compared without ASCII case, matching how the reader treats "Vesmira" and "vesmira" as
// one section. A write to one spelling may therefore change what its twin reads.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Memory-backed where there is one: every write of the safe writer syncs.
  static const std::string path =
      std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vesmira-ini-fuzz-" +
      std::to_string(static_cast<long>(getpid())) + ".ini";
  // Empty input has no selector byte, so there is nothing to try.
  if (size < 1) return 0;
  // The first byte chooses the target and the value: section = byte % 5, key = (byte / 5) % 5,
  // value = byte - 100. For example, byte 37 gives section 2 ("S"), key 2 ("k") and value -63.
  // Every byte after it becomes the file's content.
  const std::size_t section = data[0] % kNames;
  const std::size_t key = (data[0] / kNames) % kNames;
  const int value = static_cast<int>(data[0]) - 100;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }

  vesmira::platform::IniFile ini(path);
  // This snapshot holds every section and key pair before the write. The default "\x01" stands for
  // a key the file does not have.
  std::string before[kNames][kNames];
  for (std::size_t s = 0; s < kNames; ++s) {
    for (std::size_t k = 0; k < kNames; ++k) {
      before[s][k] = ini.ReadString(kSections[s], kKeys[k], "\x01");
    }
  }
  (void)ini.ReadInteger(kSections[section], kKeys[key], 0);
  (void)ini.ReadBool(kSections[section], kKeys[key], true);

  std::string error;
  // A refused write must name the file in its error and leave the file's bytes exactly as they
  // were written.
  if (!ini.WriteInteger(kSections[section], kKeys[key], value, &error)) {
    if (error.find(path) == std::string::npos) std::abort();
    if (Slurp(path) != content) std::abort();
    std::remove(path.c_str());
    return 0;
  }
  // The read uses value + 1 as its default, so a key that went missing cannot pass as the written
  // value.
  if (ini.ReadInteger(kSections[section], kKeys[key], value + 1) != value) std::abort();
  for (std::size_t s = 0; s < kNames; ++s) {
    for (std::size_t k = 0; k < kNames; ++k) {
      // The written pair and its case-equal spellings are skipped. Every other pair must read
      // exactly as before the write.
      if (SameName(kSections[s], kSections[section]) && SameName(kKeys[k], kKeys[key])) continue;
      if (ini.ReadString(kSections[s], kKeys[k], "\x01") != before[s][k]) std::abort();
    }
  }
  // A second write of the same value changes nothing.
  const std::string once = Slurp(path);
  if (!ini.WriteInteger(kSections[section], kKeys[key], value, &error)) std::abort();
  if (Slurp(path) != once) std::abort();
  std::remove(path.c_str());
  return 0;
}
