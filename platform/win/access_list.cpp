/*
 * Copies one file's access list onto another on Windows and checks the result. Both the early test
 * and the final check compare each list's raw bytes, read by AccessListOf, along with its
 * protected flag. The list is set only when they differ; a failed set or check returns false with
 * a reason.
 */
#include "platform/win/access_list.h"

#include <aclapi.h>

#include "language/texts.h"
#include "platform/win/io.h"
#include "platform/win/wide.h"

namespace vesmira::platform {
namespace {

using win::ErrorText;

// A file's access list as the system reads it back, and whether it is
// protected from inheritance; false when it cannot be read.
bool AccessListOf(HANDLE h, std::string* list, bool* is_protected) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor) !=
      ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // control starts at 0, which reads as unprotected.
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  *is_protected = (control & SE_DACL_PROTECTED) != 0;
  // A file with no list at all is kept as an empty string, so two such files compare equal.
  list->assign(dacl ? reinterpret_cast<const char*>(dacl) : "", dacl ? dacl->AclSize : 0);
  LocalFree(descriptor);
  return true;
}

}  // namespace

bool CarryAccessList(HANDLE from, HANDLE to, std::string* reason) {
  DWORD flags = 0;
  // When the volume cannot be queried, the copy is still tried.
  if (GetVolumeInformationByHandleW(from, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      !(flags & FILE_PERSISTENT_ACLS)) {
    return true;
  }
  std::string old_list, new_list;
  bool old_protected = false, new_protected = false;
  // Already alike (both inherited from the folder, as most are): nothing to set.
  if (AccessListOf(from, &old_list, &old_protected) && AccessListOf(to, &new_list, &new_protected) &&
      old_list == new_list && old_protected == new_protected) {
    return true;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &descriptor);
  if (error == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
  }
  if (error != ERROR_SUCCESS) {
    SetReason(reason, ErrorText(error));
    return false;
  }
  // Read back from both, since a successful set does not show what the system kept.
  if (!AccessListOf(from, &old_list, &old_protected) || !AccessListOf(to, &new_list, &new_protected) ||
      old_list != new_list || old_protected != new_protected) {
    SetReason(reason, language::Tr(N_("the system kept another one")));
    return false;
  }
  return true;
}

}  // namespace vesmira::platform
