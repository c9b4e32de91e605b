#pragma once
// Resource numbers shared by the .rc files and the code that loads them.
#define VESMIRA_IDI_APP 1
