/*
 * Puts error handling and an order of completion around the model's five output files. Each
 * OutputFile operation returns an error number, and check turns a nonzero one into a Fatal. A run
 * creates its files, writes to them, and then ends through finish_outputs on success or
 * discard_outputs on failure. With write_no_files called first, creating and writing to disk are
 * skipped by the same calls, so callers need no second path.
 */
#include "model/output_file.h"

#include <cstring>

#include "format/kof_format.h"
#include "system/fatal.h"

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
    if (out.unwritten) return;
    check(out, "create", out.create(name));
}

void write_output(OutputFile& out, const void* data, std::size_t size) {
    if (!out.unwritten) check(out, "write to", out.write(data, size));
    // Outside the `unwritten` test, so a run without files can still collect its output in memory.
    // A failed write throws above and adds nothing to the copy.
    if (out.keep_copy) out.copy.append(static_cast<const char*>(data), size);
}

void write_output(OutputFile& out, const std::string& text) {
    write_output(out, text.data(), text.size());
}

void close_output(OutputFile& out) { check(out, "write to", out.close()); }

void finish_outputs(Model& m) {
    OutputFile& crude = m.crude_file;
    if (crude.is_open()) {
        // The field at offset 0 is overwritten in place, so this must come before the close.
        const auto first = encode_first_field(m.run.n_age_classes);
        check(crude, "write to", crude.write_at(0, first.data(), first.size()));
    }
    close_output(crude);
    // The crude output file takes its name last: under its own name it
    // always comes with its run's other files complete.
    for (OutputFile* side : {&m.detail_file, &m.antigen_file, &m.tas_file, &m.rounds_file}) {
        close_output(*side);
        // Each file is closed before it is committed, so a failure to flush throws while the file
        // still has its temporary name. Files that were never staged are passed over.
        if (side->is_staged()) check(*side, "write to", side->commit());
    }
    if (crude.is_staged()) check(crude, "write to", crude.commit());
}

void write_no_files(Model& m) {
    for (OutputFile* out :
         {&m.crude_file, &m.detail_file, &m.antigen_file, &m.tas_file, &m.rounds_file})
        out->unwritten = true;
}

void discard_outputs(Model& m) {
    for (OutputFile* out :
         {&m.crude_file, &m.detail_file, &m.antigen_file, &m.tas_file, &m.rounds_file})
        out->discard();
}

}  // namespace kes
