# cmake -DINPUT=<file> -DOUTPUT=<out.cpp> -DFUNCTION=<name> -DNAMESPACE=<ns> -P embed_at_build.cmake
# A .cpp defining `std::string_view <ns>::<name>()` over the bytes of a file
# made during the build.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
math(EXPR size "${hex_length} / 2")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Generated from ${name}; do not edit.
#include <string_view>

namespace ${NAMESPACE} {
namespace {
const unsigned char kData[${size}] = {${bytes}};
}  // namespace
std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kData), sizeof kData}; }
}  // namespace ${NAMESPACE}
")
