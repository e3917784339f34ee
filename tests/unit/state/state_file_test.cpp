// The state file's container and content: values read back as written, and
// every file that is not a whole state of this program refused with a message
// naming it, before anything of it is used.
#include "state/state_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/run.h"
#include "state/model_state.h"
#include "state/saved_run.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"
#include "system/version.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Overwrites four bytes in place, lowest byte first, the order StateWriter uses. Writing 1000 at
// 12 gives E8 03 00 00 in bytes 12 to 15. The buffer must already reach to at + 4, as nothing here
// makes it longer.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// Gives the message open_state refuses the file with, or an empty string when it accepts it. Only
// Fatal is caught, so a StateDamage that got out of open_state would end the test instead of
// passing for a refusal.
std::string refusal(const Bytes& file) {
    try {
        open_state(file, "s.kst");
    } catch (const Fatal& e) {
        return e.what();
    }
    return "";
}

TEST(StateFile, ChecksumIsTheStandardCrc32) {
    // The CRC-32 standard gives this value as the check value for the nine digits, so a wrong
    // polynomial, bit order or final inversion shows here.
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(bytes_of("")), 0u);
    // Continued over two parts, the same as over the whole.
    EXPECT_EQ(crc32(bytes_of("6789"), crc32(bytes_of("12345"))), 0xCBF43926u);
}

TEST(StateFile, ValuesReadBackAsWrittenInLittleEndianOrder) {
    // The bytes carry no type marks: the first value's lowest byte is already byte 0. The reads
    // below must therefore follow the order and the types of the writes exactly.
    StateWriter w;
    w.u32(0x01020304u);
    w.i32(-2);
    w.f32(-0.1f);
    w.u64(0x0102030405060708ull);
    w.text("kes");
    w.boolean(true);
    EXPECT_EQ(w.bytes()[0], 0x04);
    EXPECT_EQ(w.bytes()[3], 0x01);
    StateReader r(w.bytes(), "test");
    EXPECT_EQ(r.u32(), 0x01020304u);
    EXPECT_EQ(r.i32(), -2);
    // Compared without a tolerance: the bits of a float must come back unchanged, even for a value
    // such as -0.1 that binary cannot hold exactly.
    EXPECT_EQ(r.f32(), -0.1f);
    EXPECT_EQ(r.u64(), 0x0102030405060708ull);
    // The argument is the longest text accepted, not the length to read. The length stands in the
    // bytes before the text.
    EXPECT_EQ(r.text(10), "kes");
    EXPECT_TRUE(r.boolean());
    EXPECT_NO_THROW(r.expect_end());
}

TEST(StateFile, AReaderNeitherReadsPastItsEndNorAllocatesForCountsItCannotHold) {
    struct Case {
        const char* what;
        Bytes bytes;
        void (*read)(StateReader&);
        const char* message;
    };
    // The bytes FF FF FF 0F are the count 268435455. That is below the bound of 2^30, so only the
    // comparison with the 2 bytes left can refuse it, before memory is taken for it. The next case
    // passes 0 as the first argument with no bytes left after the count, so there the bound of 4
    // has to refuse the 5.
    const Case cases[] = {
        {"a value past the end", {1, 2, 3}, [](StateReader& r) { r.u32(); }, "part: it ends early"},
        {"a count beyond the bytes left",
         {0xFF, 0xFF, 0xFF, 0x0F, 0, 0},
         [](StateReader& r) { r.count(4, std::size_t{1} << 30, "things"); },
         "268435455 things in the 2 bytes left"},
        {"a count beyond its bound",
         {5, 0, 0, 0},
         [](StateReader& r) { r.count(0, 4, "things"); },
         "5 things, more than 4"},
        {"a text longer than it may be",
         {3, 0, 0, 0, 'a', 'b', 'c'},
         [](StateReader& r) { r.text(2); },
         "3 characters of a text, more than 2"},
        {"a switch that is neither 0 nor 1",
         {2},
         [](StateReader& r) { r.boolean(); },
         "a switch holds 2"},
        {"bytes left over",
         {1, 2},
         [](StateReader& r) { r.expect_end(); },
         "2 bytes are left over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateReader r(c.bytes, "part");
        try {
            c.read(r);
            // Reached only when the read returns normally. A refusal leaves the try block by the
            // exception, and its text is then compared.
            ADD_FAILURE() << "not refused";
        } catch (const StateDamage& d) {
            EXPECT_NE(d.what.find(c.message), std::string::npos) << d.what;
        }
    }
}

// A file of a given program version around `payload`, with a right checksum.
Bytes sealed_as(const std::string& version, const Bytes& payload) {
    // The layout of a sealed file: the magic number in bytes 0 to 7, the format version at 8, the
    // length of the program version at 12 and its text from 16, then the payload's length in eight
    // bytes, the payload and the checksum. Offsets in the tests below rest on this order.
    StateWriter w;
    w.raw(std::string_view(kStateMagic, sizeof kStateMagic));
    w.u32(kStateFormatVersion);
    w.text(version);
    w.u64(payload.size());
    w.raw(payload);
    // The argument is computed before its four bytes are appended, so the checksum covers all that
    // stands before it, the magic number and versions included, but not itself.
    w.u32(crc32(w.bytes()));
    return std::move(w.bytes());
}

TEST(StateFile, AFileThatIsNotAWholeStateOfThisVersionIsRefusedByName) {
    const Bytes payload = bytes_of("the payload of a state");
    const Bytes good = seal_state(payload);
    // The unchanged file must open first. Otherwise each refusal below could come from a fault
    // they all share and not from the change its case makes.
    ASSERT_EQ(refusal(good), "");
    const auto open = open_state(good, "s.kst");
    EXPECT_TRUE(Bytes(open.begin(), open.end()) == payload);

    // Each change works on a fresh copy, so the cases do not add up and the good file stays as it
    // was sealed.
    const auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    // The cases that change byte 8 or the length at 12 leave the old checksum standing, yet expect
    // a message about the version. The version fields must therefore be judged before the
    // checksum. In the case of a changed payload byte, the last 4 bytes of the file are the
    // checksum, so the tenth from the end lies inside the 22 bytes of payload. The last case has a
    // right checksum, which leaves the program version as the reason.
    const Case cases[] = {
        {"empty", {}, "s.kst: is empty: no saved state in it"},
        {"another kind of file", bytes_of("time,nr.,Mf-prevalence\n"),
         "s.kst: is not a saved state of kesmodel"},
        {"the magic number only", Bytes(good.begin(), good.begin() + 8),
         "s.kst: is cut short (8 bytes)"},
        {"cut inside the payload", Bytes(good.begin(), good.begin() + 40),
         "is cut short (40 bytes)"},
        {"without its checksum", Bytes(good.begin(), good.end() - 4), "is cut short"},
        {"a byte more", with([](Bytes& b) { b.push_back(0); }),
         "s.kst: has 1 byte after the end of its saved state"},
        {"a byte of the payload changed", with([](Bytes& b) { b[b.size() - 10] ^= 1; }),
         "s.kst: is damaged: its checksum does not match its content"},
        {"a byte of the checksum changed", with([](Bytes& b) { b.back() ^= 0x80; }),
         "its checksum does not match"},
        {"another format version", with([](Bytes& b) { b[8] = 9; }),
         "s.kst: is a saved state of format version 9; this kesmodel reads format version 3"},
        {"a program version too long to be one", with([](Bytes& b) { put_u32(b, 12, 1000); }),
         "is damaged: its program version is 1000 bytes long"},
        {"another program version", sealed_as("0.9.0", payload),
         std::string("s.kst: was saved by kesmodel 0.9.0; this is kesmodel ") + kVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = refusal(c.file);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// The sections of a payload in their order.
std::vector<std::pair<std::string, Bytes>> sections_of(std::span<const unsigned char> payload) {
    // Each section is a tag of four characters, a length of eight bytes and a body. The bodies are
    // copied, so the list can be changed and outlives the bytes it was read from.
    std::vector<std::pair<std::string, Bytes>> list;
    StateReader r(payload, "sections");
    while (r.remaining() > 0) {
        const auto tag = r.raw(4);
        const auto body = r.raw(static_cast<std::size_t>(r.u64()));
        list.emplace_back(std::string(tag.begin(), tag.end()), Bytes(body.begin(), body.end()));
    }
    return list;
}

Bytes payload_of(const std::vector<std::pair<std::string, Bytes>>& list) {
    // The reverse of sections_of. The lengths are taken anew from the bodies, so a body made
    // longer or shorter still gives a well-formed list of sections, and the refusal has to come
    // from the part that reads that body.
    StateWriter w;
    for (const auto& [tag, body] : list) {
        w.raw(tag);
        w.u64(body.size());
        w.raw(body);
    }
    return std::move(w.bytes());
}

// The content of a state with a right checksum but wrong inside: what no
// kesmodel writes is refused as damage, naming the part, and never used.
TEST(StateFile, ContentThatNoRunWritesIsRefusedAsDamage) {
    test::ScratchDir dir;
    const fs::path scenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";
    for (const char* f : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(scenario / f, dir / f);
    RunRequest request{dir.file("golden.kif"), dir.file("a"), 4711, false};
    Bytes state;
    {
        StateSave save;
        // Months count as 12 * year + month - 1, so this is the end of 2001/06. The run starts in
        // 1990/01, which makes it month 137 of the run, the number the clock case below expects in
        // its message.
        save.absolute_month = 12 * 2001 + 5;
        save.bytes = &state;
        Model m;
        run_saving_state(m, request, save);
    }
    const auto sections = sections_of(open_state(state, "s.kst"));
    const auto changed = [&](auto change) {
        auto list = sections;
        change(list);
        return payload_of(list);
    };
    const auto in = [](auto& list, const char* tag) -> Bytes& {
        for (auto& [t, body] : list)
            if (t == tag) return body;
        // Not a Fatal, so a tag that is misspelt here or renamed in the format stops the test
        // while the cases are built and cannot be taken for an expected refusal.
        throw std::runtime_error(std::string("no section ") + tag);
    };
    struct Case {
        const char* what;
        Bytes payload;
        const char* message;
    };
    // Offsets count from the start of a section's body. In POPL the number of records is at 0, the
    // number of listed persons at 4 and the first person's id at 8; in CLCK the tick is at 4. The
    // history entries end POPL and take 4 bytes each: 1220 of them need 4880 bytes, so dropping
    // one byte leaves the 4879 of the message.
    const Case cases[] = {
        {"a section missing", changed([](auto& l) { l.erase(l.begin() + 2); }),
         "its section \"CLCK\" (the clocks) is missing"},
        {"a section unknown", changed([](auto& l) { l.emplace_back("XTRA", Bytes{}); }),
         "it holds a section \"XTRA\" that no kesmodel writes"},
        {"a section twice", changed([](auto& l) { l.push_back(l.front()); }),
         "the list of sections: the section \"RUN \" is there twice"},
        {"the population cut short", changed([&](auto& l) { in(l, "POPL").pop_back(); }),
         "the population: 1220 history entries in the 4879 bytes left"},
        {"the population with a byte more", changed([&](auto& l) { in(l, "POPL").push_back(0); }),
         "the population: 1 byte is left over"},
        {"more records than any file holds",
         changed([&](auto& l) { put_u32(in(l, "POPL"), 0, 0xFFFFFFFFu); }),
         "the population: 4294967295 person records, more than"},
        {"a person's record beyond the store",
         changed([&](auto& l) { put_u32(in(l, "POPL"), 8, 1u << 20); }),
         "the population: the record id 1048576 is outside 0 to"},
        {"a clock at odds with the month", changed([&](auto& l) { put_u32(in(l, "CLCK"), 4, 7); }),
         "the clocks: month 137 and tick 7 do not fit"},
        {"survey tables of other classes than their cells",
         changed([&](auto& l) { put_u32(in(l, "TABL"), 0, 3); }),
         "the survey tables: 240 cells for tables of 3 age classes and 4 mf-count classes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("s.kst");
        // The length is passed because the state holds zero bytes, at which a plain C string would
        // end. The sealed bytes are a temporary that lives to the end of this statement, long
        // enough for the string to copy them.
        test::write_file(file,
                         std::string(reinterpret_cast<const char*>(seal_state(c.payload).data()),
                                     seal_state(c.payload).size()));
        Model m;
        try {
            // This goes through the command with a real file, so the message must name the file's
            // path. The next test hands the bytes to run_resumed directly with a name of its own.
            run_saved_state_command(m, {dir.file("golden.kif"), dir.file("b"), 0, false}, [&] {
                ModelOptions o;
                o.resume = file;
                return o;
            }());
            ADD_FAILURE() << "not refused";
        } catch (const Fatal& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(file + ": the saved state is damaged (" + c.message),
                      std::string::npos)
                << message;
        }
        remove_failed_outputs(m);
        EXPECT_FALSE(fs::exists(dir / "b.kof"));
    }
}

// Where the fields of the programme's section lie: its layout as
// encode_state writes it.
struct ProgrammeFields {
    // Offsets in bytes from the start of the section's body, not of the payload or the file.
    std::size_t antigen_done = 0, next_tas_number = 0, first_round = 0;
};

// Walks over the section because its tables vary in length. The fixed part puts antigen_done at
// 11, next_tas_number at 31 and the first table at 48. This must be kept in step with
// encode_state: a field added there moves all that follow, and the cases below would then
// overwrite the wrong value.
ProgrammeFields programme_fields_of(const Bytes& prog) {
    ProgrammeFields at;
    std::size_t k = 4 + 7;  // the seed, seven switches of the month
    at.antigen_done = k;
    k += 4 * 5;  // antigen_done, tas_done, effective_rounds, pretas_after, next_tas_month
    at.next_tas_number = k;
    k += 4 + 4 + 8 + 1;  // next_tas_number, stop_month, the antigen stream, the phase
    // Reads a count, lowest byte first. The bytes are widened to int before the shift, so this
    // holds for counts below 2^31, far above those of this small scenario.
    const auto u32 = [&](std::size_t i) {
        return static_cast<std::size_t>(prog[i] | prog[i + 1] << 8 | prog[i + 2] << 16 |
                                        prog[i + 3] << 24);
    };
    // Each table is a count followed by that many values of 4 bytes. The next two lists take 1
    // byte an entry and the survey records 31, which is why the factors differ.
    for (int table = 0; table < 6; ++table) k += 4 + 4 * u32(k);  // antigen tables by sex
    k += 4 + u32(k);                                              // the children
    k += 4 + u32(k);                                              // the pre-TAS persons
    k += 4 + 31 * u32(k);                                         // pre-TAS and TAS
    // Steps over the number of rounds to the first round itself, whose first value is its number.
    // This needs a state with at least one round held.
    at.first_round = k + 4;
    return at;
}

// Values of a state that no run writes, its checksum made right: each is
// refused as damage, naming the part, before the run writes anything; none
// is used as an index, a time or a count.
TEST(StateFile, ValuesThatNoRunWritesAreRefusedWithTheChecksumMadeRight) {
    test::ScratchDir dir;
    const fs::path scenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";
    for (const char* f : {"golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(scenario / f, dir / f);
    // With the programme: its rounds of 2001 and 2002, a TAS of 2002/03.
    test::write_file(dir / "golden.kif", test::read_file(scenario / "golden.kif") +
                                             "treat_ages 2\nantigen_at_surveys 1\ntas 2002 3\n");
    RunRequest request{dir.file("golden.kif"), dir.file("a"), 4711, false};
    Bytes state;
    {
        StateSave save;
        // The end of 2002/06, after the rounds of 2001/01 and 2002/01 and the TAS of 2002/03, so
        // the programme's section has entries to change. Of the surveys only that of 2000/07 is
        // past, so the crude output holds exactly one record.
        save.absolute_month = 12 * 2002 + 5;
        save.bytes = &state;
        Model m;
        run_saving_state(m, request, save);
    }
    const auto sections = sections_of(open_state(state, "s.kst"));
    // The return type is deduced, so the same helper gives a body that can be changed from a
    // copied list and a read-only one from the constant sections.
    const auto in = [](auto& list, const char* tag) -> auto& {
        for (auto& [t, body] : list)
            if (t == tag) return body;
        throw std::runtime_error(std::string("no section ") + tag);
    };
    const auto with = [&](const char* tag, auto change) {
        auto list = sections;
        change(in(list, tag));
        return payload_of(list);
    };
    // Replaces four bytes and leaves the section's length as it was, so the value itself is the
    // only thing wrong.
    const auto put = [&](const char* tag, std::size_t at, std::uint32_t v) {
        return with(tag, [&](Bytes& b) { put_u32(b, at, v); });
    };
    const ProgrammeFields prog = programme_fields_of(in(sections, "PROG"));
    // OUTP: the crude output file's header and records, each a text with its length.
    const Bytes& outp = in(sections, "OUTP");
    // Only the two low bytes of the length are read, enough for a header shorter than 65536 bytes.
    const std::size_t header = outp[0] | outp[1] << 8;
    const std::size_t first_cell = 4 + header + 4 + 8;  // the men's examined of age class 0
    // POPL: records, listed persons, then the first person's id, flags, birth time.
    const std::size_t first_birth = 4 + 4 + 4 + 1;
    struct Case {
        const char* what;
        Bytes payload;
        const char* message;
    };
    // The values are bit patterns. As signed numbers 0x80000000 is -2147483648 and 0xFFFFFFFB is
    // -5. As floats 3 is the tiny 3 * 2^-149, about 4.2039e-45, so even the smallest remainder in
    // a sum is refused, and 0x7FC00000 is not a number. The flag case writes the bytes 2, 0, 0, 0,
    // so only the first flag is out of range.
    const Case cases[] = {
        {"a round's number beyond the run-control file's rounds",
         put("PROG", prog.first_round, 0x7FFFFFFFu),
         "the programme: round 1 of those held is numbered 2147483647"},
        {"a position beyond the antigen surveys", put("PROG", prog.antigen_done, 1000),
         "the programme: the number of antigen surveys of its own held so far is 1000"},
        {"a TAS of the stopping rule that no rule has", put("PROG", prog.next_tas_number, 7),
         "the programme: the number of the next TAS is 7"},
        {"a birth before any age of the life table", put("POPL", first_birth, 0x80000000u),
         "is born at tick -2147483648, outside the ages of the life table"},
        {"a crude record no run writes", put("OUTP", first_cell, 0xFFFFFFFBu),
         "the crude output file's survey record 1: men, age class 1: examined count -5"},
        {"a crude record too few",
         with("OUTP",
              [&](Bytes& b) {
                  // The length of the records' text, read before it is overwritten below. For the
                  // 968 bytes of one record its bytes are C8 03 00: 200 + 3 * 256.
                  const std::size_t size =
                      b[4 + header] | b[4 + header + 1] << 8 | b[4 + header + 2] << 16;
                  b.erase(b.begin() + static_cast<long>(4 + header + 4),
                          b.begin() + static_cast<long>(4 + header + 4 + size));
                  // With the length set to 0 the section is again well formed, with an empty text
                  // of records. Had the old length stayed, the reader would take the bytes that
                  // follow for the record, and the refusal would not be about the number of
                  // records due.
                  put_u32(b, 4 + header, 0);
              }),
         "holds 0 bytes of survey records, not the 1 record of 968 bytes due by its month"},
        {"survey tables not closed", put("TABL", 16, 3),
         "the survey tables: a sum of 4.2039e-45 is left"},
        {"a month's flag of 2", put("FLAG", 0, 2), "the month's flags: a flag holds 2"},
        {"a month's sum that is not a number", put("SUMS", 4, 0x7FC00000u),
         "the month's sums: a sum of nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        try {
            // seal_state computes the checksum over the changed payload, so the container opens
            // and the refusal must come from the content. The name s.kst serves the message only;
            // no such file is written here.
            run_resumed(m, {dir.file("golden.kif"), dir.file("b"), 0, false}, seal_state(c.payload),
                        "s.kst");
            ADD_FAILURE() << "not refused";
        } catch (const Fatal& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("s.kst: the saved state is damaged ("), std::string::npos)
                << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        // The model may hold outputs it had begun when the refusal came; after this call no crude
        // output file may remain under the name of the refused run.
        remove_failed_outputs(m);
        EXPECT_FALSE(fs::exists(dir / "b.kof"));
    }
}

}  // namespace
}  // namespace kes
