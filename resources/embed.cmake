# vesmira_embed_file(<out.cpp> <input> <function name>): a .cpp defining
# `std::string_view vesmira::resources::<function>()` over the file's bytes.
function(vesmira_embed_file out input function)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" hex_length)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  math(EXPR size "${hex_length} / 2")
  get_filename_component(name ${input} NAME)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from ${name}; do not edit.
#include <string_view>

namespace vesmira::resources {
namespace {
const unsigned char kData[${size}] = {
${bytes}
};
}  // namespace
std::string_view ${function}() { return {reinterpret_cast<const char*>(kData), sizeof kData}; }
}  // namespace vesmira::resources
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()
