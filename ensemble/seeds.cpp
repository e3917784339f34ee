/*
 * Makes the list of 32-bit seeds that an ensemble's draws run with. ensemble_seeds chooses the
 * source: a non-empty file name wins and the base seed is then unused; otherwise ensemble_seed
 * mixes the base with each draw's number. The file reader throws Fatal at the first fault, so a
 * list it returns is complete, not empty and without a repeated seed.
 */
#include "ensemble/seeds.h"

#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "model/model_options.h"
#include "numerics/splitmix64.h"
#include "system/fatal.h"
#include "system/regular_file.h"

namespace kes {

// The result depends on the base and the draw number alone, so asking for more draws leaves the
// seeds of the earlier ones as they were.
std::int32_t ensemble_seed(std::int64_t base, std::size_t draw) {
    // The sum is done in unsigned 64-bit arithmetic, where a negative base or a large draw number
    // wraps instead of overflowing.
    const std::uint64_t z =
        splitmix64_mix(static_cast<std::uint64_t>(base) +
                       (static_cast<std::uint64_t>(draw) + 1) * kSplitMixIncrement);
    // The mask clears the sign bit, so the cast below cannot turn negative. For z =
    // 0x0000000180000001 the halves xor to 0x80000000 in the low 32 bits, the mask leaves 0, and
    // the seed becomes 1.
    const auto folded = static_cast<std::uint32_t>(((z >> 32) ^ z) & 0x7FFFFFFFull);
    return folded == 0 ? 1 : static_cast<std::int32_t>(folded);
}

std::vector<std::int32_t> read_seeds_file(const std::string& path) {
    // A device or a named pipe would give lines without end, or none.
    const std::string odd = not_regular_file(path);
    if (!odd.empty()) throw Fatal("the seeds file " + path + " " + odd + "\n");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fatal("cannot open the seeds file " + path + "\n");
    std::vector<std::int32_t> seeds;
    struct SeedLine {
        int line;
        std::string text;
    };
    // Keyed by the parsed value, not the text, so that two spellings of the same 32 bits meet.
    std::unordered_map<std::int32_t, SeedLine> line_of;
    std::string line;
    int line_no = 0;
    int empty_line = 0;  // the first empty line: allowed only after the last seed
    while (std::getline(in, line)) {
        ++line_no;
        // A UTF-8 byte-order mark, which some editors write first, is skipped.
        if (line_no == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3);
            std::fprintf(stderr,
                         "%s:1: warning: the file begins with a UTF-8 byte-order mark, which is "
                         "skipped\n",
                         path.c_str());
            std::fflush(stderr);
        }
        // The file is read in binary mode, so a line ended by CR LF still carries its \r, which is
        // trimmed here with the blanks.
        const std::size_t first = line.find_first_not_of(" \t\r");
        const std::size_t last = line.find_last_not_of(" \t\r");
        const std::string text =
            first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        if (text.empty()) {
            if (empty_line == 0) empty_line = line_no;
            continue;
        }
        if (empty_line != 0)
            throw Fatal(path + ":" + std::to_string(empty_line) +
                        ": an empty line; one seed a line is expected\n");
        const std::string where = path + ":" + std::to_string(line_no) + ": ";
        // The rule of --seed: 4294967295 and -1 are the same seed.
        std::int32_t seed = 0;
        const SeedText read = read_seed(text, seed);
        if (read == SeedText::zero)
            throw Fatal(where + "a seed of 0 would take the clock; seeds are not 0\n");
        if (read != SeedText::seed)
            throw Fatal(where + "\"" + text + "\" is not a 32-bit integer\n");
        // On a repeated seed emplace keeps the old entry, so the message can name the earlier
        // line.
        const auto [it, fresh] = line_of.emplace(seed, SeedLine{line_no, text});
        if (!fresh) {
            const SeedLine& before = it->second;
            throw Fatal(where + "the seed " + text +
                        (before.text == text ? "" : " (the same 32 bits as " + before.text + ")") +
                        " is already on line " + std::to_string(before.line) +
                        "; two draws would be the same\n");
        }
        seeds.push_back(seed);
    }
    // getline ends the loop in the same way at the end of the file and on a read error; without
    // this test a list cut short would pass as whole.
    if (in.bad()) throw Fatal("cannot read the seeds file " + path + "\n");
    if (seeds.empty()) throw Fatal("the seeds file " + path + " holds no seed\n");
    return seeds;
}

std::vector<std::int32_t> ensemble_seeds(std::size_t draws, std::int64_t base,
                                         const std::string& seeds_file) {
    if (!seeds_file.empty()) {
        std::vector<std::int32_t> seeds = read_seeds_file(seeds_file);
        if (draws == 0) return seeds;
        if (seeds.size() < draws)
            throw Fatal("the seeds file " + seeds_file + " holds " + std::to_string(seeds.size()) +
                        " seeds, fewer than the " + std::to_string(draws) + " draws asked for\n");
        seeds.resize(draws);
        return seeds;
    }
    std::vector<std::int32_t> seeds;
    for (std::size_t i = 0; i < draws; ++i) seeds.push_back(ensemble_seed(base, i));
    return seeds;
}

}  // namespace kes
