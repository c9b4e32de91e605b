#pragma once
// The optional Windows functions, looked up once when the program starts.
#include <windows.h>

namespace Getwinversioninfo {

using GetProductInfoFunction = BOOL(WINAPI*)(DWORD major, DWORD minor, DWORD sp_major,
                                             DWORD sp_minor, PDWORD product_type);
using GetNativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO info);

// Null where KERNEL32.DLL lacks the function (before Vista, before XP).
extern const GetProductInfoFunction GetProductInfo;
extern const GetNativeSystemInfoFunction GetNativeSystemInfo;

}  // namespace Getwinversioninfo
