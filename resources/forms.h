#pragma once
// The stored descriptions of the two windows and the pictures in them.
#include <string_view>

#include "widgets/form_description.h"

namespace vesmira::resources {

// "ConverterForm": the main window.
const widgets::FormDescription& ConverterFormDescription();
// "AbouConverterForm": the About window, with the logo.
const widgets::FormDescription& AboutFormDescription();

// The logo: PNG, 200 x 69 pixels with alpha.
std::string_view LogoPng();
// The program's icon: PNG, 256 x 256 pixels with alpha.
std::string_view IconPng();

// The maker's web address, fixed at build time.
std::string_view WebAddress();

}  // namespace vesmira::resources
