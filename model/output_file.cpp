#include "model/output_file.h"

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace kes {
namespace {

[[noreturn]] void fail(const OutputFile& out, const char* what) {
    const int err = errno;
    std::string message = "\ncannot " + std::string(what) + " " + out.name;
    if (err != 0) message += std::string(": ") + std::strerror(err);
    throw Fatal(message + "\n");
}

}  // namespace

void create_output(OutputFile& out, const std::string& name, bool binary) {
    out.name = name;
    errno = 0;
    out.file = std::fopen(name.c_str(), binary ? "wb" : "w");
    if (out.file == nullptr) fail(out, "create");
    out.created = true;
}

void write_output(OutputFile& out, const void* data, std::size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, out.file) != size) fail(out, "write to");
}

void write_output(OutputFile& out, const std::string& text) {
    write_output(out, text.data(), text.size());
}

void close_output(OutputFile& out) {
    if (out.file == nullptr) return;
    std::FILE* f = out.file;
    out.file = nullptr;
    errno = 0;
    const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) fail(out, "write to");
}

}  // namespace kes
