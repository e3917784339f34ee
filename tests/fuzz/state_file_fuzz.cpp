// Resumed runs from damaged saved states. The harness saves the state of the
// golden scenario (cut to end in 2003) at the end of 2001/06 once; each input
// is a list of changes to that state, made either to the whole file (which
// the checksum then refuses, unless the changes only cut it short) or to its
// payload, which is sealed again with a right checksum, so that every reader
// of the content is reached. A run from such a state must go on to its end
// or be refused with a message (Fatal), never read or write out of bounds.
//
// The input: a first byte of switches (1: cut the file short, at the next
// four bytes' offset; 2: change the sealed file, not the payload), then any
// number of five-byte changes: a four-byte offset and a byte that the byte
// there is xored with.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "model/output_file.h"
#include "model/run.h"
#include "state/saved_run.h"
#include "state/state_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Saved {
    std::string control;  // the run-control file
    Bytes payload;
};

const Saved& saved() {
    static const Saved s = [] {
        Saved out;
        const kes::fuzz::Scenario& g = kes::fuzz::golden_scenario();
        std::string rest = g.control_rest;
        const std::size_t end = rest.find("\n2010\n");
        if (end == std::string::npos) std::abort();
        rest.replace(end, 6, "\n2003\n");
        kes::fuzz::write_text(kes::fuzz::scratch() + "saved.kif", "params.txt\ndrugs.txt\n" + rest);
        kes::fuzz::write_text(kes::fuzz::scratch() + "params.txt", g.parameters);
        kes::fuzz::write_text(kes::fuzz::scratch() + "drugs.txt", g.drugs);
        out.control = kes::fuzz::scratch() + "saved.kif";
        Bytes file;
        kes::StateSave save;
        save.absolute_month = 12 * 2001 + 5;
        save.bytes = &file;
        kes::RunRequest request{out.control, kes::fuzz::scratch() + "saving", 4711, false};
        kes::Model m;
        kes::run_saving_state(m, request, save);
        const auto payload = kes::open_state(file, "the saved state");
        out.payload.assign(payload.begin(), payload.end());
        return out;
    }();
    return s;
}

std::uint32_t u32_at(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kes;
    const Saved& s = saved();
    const std::uint8_t switches = size > 0 ? data[0] : 0;
    std::size_t at = size > 0 ? 1 : 0;
    const bool whole_file = (switches & 2) != 0;
    Bytes bytes = whole_file ? seal_state(s.payload) : s.payload;
    std::size_t keep = bytes.size();
    if ((switches & 1) != 0 && at + 4 <= size) {
        keep = u32_at(data + at) % (bytes.size() + 1);
        at += 4;
    }
    for (; at + 5 <= size; at += 5) {
        const std::size_t offset = u32_at(data + at) % bytes.size();
        bytes[offset] ^= data[at + 4];
    }
    bytes.resize(keep);
    if (!whole_file) bytes = seal_state(bytes);

    Model m;
    try {
        RunRequest request{s.control, fuzz::scratch() + "resumed", 0, false};
        run_resumed(m, request, bytes, "the state");
    } catch (const Fatal&) {
        remove_failed_outputs(m);
    }
    return 0;
}
