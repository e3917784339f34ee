#include "model/output_file.h"

#include <cstring>

#include "common/fatal.h"
#include "common/kof_format.h"

namespace kes {
namespace {

void check(const OutputFile& out, const char* what, int err) {
    if (err == 0) return;
    std::string message = "\ncannot " + std::string(what) + " " + out.target();
    message += std::string(": ") + std::strerror(err);
    throw Fatal(message + "\n");
}

}  // namespace

void create_output(OutputFile& out, const std::string& name, bool /*binary*/) {
    check(out, "create", out.create(name));
}

void write_output(OutputFile& out, const void* data, std::size_t size) {
    check(out, "write to", out.write(data, size));
}

void write_output(OutputFile& out, const std::string& text) {
    write_output(out, text.data(), text.size());
}

void close_output(OutputFile& out) { check(out, "write to", out.close()); }

void finish_outputs(Model& m) {
    OutputFile& crude = m.crude_file;
    if (crude.is_open()) {
        const auto first = encode_first_field(m.run.n_age_classes);
        check(crude, "write to", crude.write_at(0, first.data(), first.size()));
    }
    close_output(crude);
    close_output(m.detail_file);
    if (m.detail_file.is_staged()) check(m.detail_file, "write to", m.detail_file.commit());
    if (crude.is_staged()) check(crude, "write to", crude.commit());
}

void discard_outputs(Model& m) {
    m.crude_file.discard();
    m.detail_file.discard();
}

}  // namespace kes
