// The program's own resources as the system sees them: the manifest takes
// effect (common controls 6, DPI awareness, no elevation) and the icon is
// there in every size.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <cwctype>
#include <string>

#include "resources/windows/resource_ids.h"

namespace {

std::string ManifestText() {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const DWORD size = SizeofResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

TEST(WindowsResources, ManifestAsksForWhatTheProgramNeeds) {
  const std::string manifest = ManifestText();
  ASSERT_FALSE(manifest.empty());
  for (const char* piece : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                            "level=\"asInvoker\" uiAccess=\"false\"", ">true/pm<", ">PerMonitorV2",
                            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
}

TEST(WindowsResources, CommonControlsSixAreLoaded) {
  // The manifest's activation context sends the load to the side-by-side
  // assembly of version 6 (Wine's copy answers DllGetVersion with 5.81 all
  // the same, so the assembly's folder is what tells).
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(comctl, path, MAX_PATH);
  std::wstring lower(path, n);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos);
  EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos);
}

TEST(WindowsResources, ProcessIsPerMonitorDpiAware) {
  using GetContext = HANDLE(WINAPI*)();
  using GetAwareness = int(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto get_context = reinterpret_cast<GetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto get_awareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (!get_context || !get_awareness) GTEST_SKIP() << "system without per-monitor DPI awareness";
  EXPECT_EQ(get_awareness(get_context()), 2);  // DPI_AWARENESS_PER_MONITOR_AWARE
}

TEST(WindowsResources, IconInEverySize) {
  for (const int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(VESMIRA_IDI_APP),
                                               IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

}  // namespace
