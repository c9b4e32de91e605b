/*
 * Creates and removes per-test temporary folders, and converts paths between std::filesystem::path
 * and UTF-8 text through char8_t. On Windows the conversion uses the program's own UTF-16
 * routines. The constructor picks an unused random name under the system temporary folder. The
 * destructor runs Unlock to restore owner permissions down the tree, then remove_all; both use
 * error codes, so destruction never throws.
 */
#include "tests/support/temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/utf16.h"

namespace vesmira::test {
namespace fs = std::filesystem;
namespace {

// Gives the owner back what a test took away, so the folder can be removed;
// links are never followed, so nothing outside the folder is touched.
void Unlock(const fs::path& folder) {
  std::error_code ec;
  // The folder's own permissions come back before it is listed, because a folder with no
  // permissions cannot be read.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status looks at the link itself, so a link to a folder is neither recursed into nor
    // changed.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      Unlock(it->path());
    } else if (fs::is_regular_file(st)) {
      // A read-only file cannot be removed on Windows.
      std::error_code ignored;
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

fs::path Utf8Path(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

#ifdef _WIN32
std::string Utf8OfWide(std::wstring_view wide) { return platform::Utf16ToUtf8(wide); }

std::wstring WideOfUtf8(std::string_view utf8) {
  std::wstring out;
  // A failed conversion throws instead of returning partial text.
  if (!platform::Utf8ToUtf16(utf8, &out)) throw std::invalid_argument("not UTF-8: " + std::string(utf8));
  return out;
}
#endif

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(Utf8Of(it->path().filename()));
  }
  return names;
}

TempDir::TempDir(std::string_view stem) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / Utf8Path(std::string(stem) + "-" + std::to_string(random()));
    // create_directory returns false with no error when the name is already taken, so only that
    // case retries. A real error ends the loop and is reported in the message.
    if (!fs::create_directory(candidate, ec)) {
      if (ec) break;
      continue;  // taken
    }
    path_ = candidate;
    // Reachable by the unprivileged user some tests switch to, whatever the umask.
    fs::permissions(path_,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    return;
  }
  throw std::runtime_error("cannot make a folder under " + Utf8Of(base) + (ec ? ": " + ec.message() : ""));
}

TempDir::~TempDir() {
  Unlock(path_);
  std::error_code ec;
  // Errors are ignored here; whatever cannot be removed stays in the temporary folder.
  fs::remove_all(path_, ec);
}

}  // namespace vesmira::test
