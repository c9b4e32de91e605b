/*
 * Gives the full conversion's entry points bodies that do nothing: each returns false or prints
 * nothing.
 */
#include "cli/full.h"
namespace vesmira::cli {
bool FullDetect(const Options&, const std::string&, Reporter&) { return false; }
bool FullConvert(const Options&, const FullSettings&, const std::string&, Reporter&, Progress&) { return false; }
void FullList() {}
}
