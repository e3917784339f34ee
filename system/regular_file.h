#pragma once
// Input files are read only when they are regular files. A device such as
// /dev/zero gives bytes without end (a line or a seed that never ends, memory
// growing until the machine runs out), and a named pipe with no writer makes
// the open wait for ever; neither can be a file that a modeller wrote.
#include <cstdio>
#include <string>

namespace kes {

// Opens `path` for reading when it is a regular file. Otherwise returns null
// and sets `why`: "does not exist", "is a directory, not a file", "is not a
// regular file" or "cannot be read: <reason>". A named pipe is looked at
// without waiting for a writer.
std::FILE* open_regular_file(const std::string& path, std::string& why);

// Why `path`, which exists, is no regular file ("is a directory, not a file"
// or "is not a regular file"); empty when it is one or cannot be looked at
// (the caller's own open then says why). For readers that open by name.
std::string not_regular_file(const std::string& path);

}  // namespace kes
