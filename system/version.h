#pragma once
// The program version, shown by --version and recorded beside results (an
// ensemble's folder, a saved state) so that every result can be traced to
// the program that made it.

namespace kes {

inline constexpr const char* kVersion = "1.1.0";

}  // namespace kes
