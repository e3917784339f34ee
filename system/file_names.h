#pragma once
// File-name rules shared by both programs.
#include <string>

namespace kes {

// Position of the first '.' in the last path component of `name` (the part
// after the last '/'), or npos. A '.' in a directory name does not count, so
// "runs/a" and "./runs/a" have none and "../v1.2/a.kif" has the one of ".kif".
inline std::size_t extension_dot(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return name.find('.', slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace kes
