// Resumed runs from damaged saved states. The harness saves the state of the
// golden scenario (cut to end in 2003, with programme settings that its round
// of 2001 and a TAS of 2001/03 have used) at the end of 2001/06 once; each input
// is a list of changes to that state, made either to the whole file (which
// the checksum then refuses, unless the changes only cut it short) or to its
// payload, which is sealed again with a right checksum, so that every reader
// of the content is reached. A run from such a state must go on to its end
// or be refused with a message (Fatal), never read or write out of bounds;
// a run that ends must leave a crude output file that the check takes whole.
//
// The input: a first byte of switches (1: cut the file short, at the next
// four bytes' offset; 2: change the sealed file, not the payload; 4: each
// change writes a whole value, not a byte), then any number of five-byte
// changes: a four-byte offset and a byte, which the byte there is xored
// with or which picks one of the values below, written over the four bytes
// from the offset (a 32-bit field of the state: a count, an index, a time,
// a real number).
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "format/kof_check.h"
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
        rest += "treat_ages 2\nantigen_at_surveys 1\ntas 2001 3\n";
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

// Values that a field of a run never holds, or holds only at its edges.
constexpr std::uint32_t kValues[] = {
    0u,          1u,          2u,          3u,          0xFFFFFFFFu, 0xFFFFFFFEu,
    0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFEu, 0x00010000u, 0x0000FFFFu, 1000u,
    1000000u,    0x3F800000u, 0xBF800000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
    0x7F7FFFFFu, 0x4F000000u, 0x00000001u, 0x501502F9u, 0xC61C4000u, 0x42C80000u};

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
    const bool values = (switches & 4) != 0;
    Bytes bytes = whole_file ? seal_state(s.payload) : s.payload;
    std::size_t keep = bytes.size();
    if ((switches & 1) != 0 && at + 4 <= size) {
        keep = u32_at(data + at) % (bytes.size() + 1);
        at += 4;
    }
    for (; at + 5 <= size; at += 5) {
        const std::size_t offset = u32_at(data + at) % bytes.size();
        if (!values) {
            bytes[offset] ^= data[at + 4];
            continue;
        }
        const std::uint32_t v = kValues[data[at + 4] % std::size(kValues)];
        for (std::size_t k = 0; k < 4 && offset + k < bytes.size(); ++k)
            bytes[offset + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    bytes.resize(keep);
    if (!whole_file) bytes = seal_state(bytes);

    Model m;
    try {
        RunRequest request{s.control, fuzz::scratch() + "resumed", 0, false};
        run_resumed(m, request, bytes, "the state");
    } catch (const Fatal&) {
        remove_failed_outputs(m);
        return 0;
    }
    fuzz::require_whole_crude_file(m.base_name + ".kof", "a resumed run's");
    return 0;
}
