#include "input/input_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "support/scratch_dir.h"

namespace kes {
namespace {

// The reference page is written from the table; the checked-in page must be
// what the table writes, so that the manual says what the program checks.
TEST(InputFields, TheReferencePageIsTheTable) {
    const std::string path = std::string(KES_SOURCE_DIR) + "/docs/input-reference.md";
    const std::string page = input_reference();
    if (std::getenv("KES_UPDATE_REFERENCE") != nullptr) test::write_file(path, page);
    EXPECT_TRUE(test::read_file(path) == page)
        << path << " differs from the field table: run KES_UPDATE_REFERENCE=1 "
        << "build/bin/unit_input and commit the page";
}

// The model page names parameters by their field names: every name it gives
// in code font must be a field of the table, the line of a distribution
// (`smear_count_dist`), a field of both sexes without its sex
// (`initial_share`) or a programme setting (`stop_mda`), so that a field
// renamed or removed cannot leave the page describing one that is gone.
TEST(InputFields, TheModelPageNamesOnlyFieldsOfTheTable) {
    std::set<std::string> fields;
    for (const FieldEntry& e : field_table()) {
        std::string name = e.name;
        fields.insert(name);
        fields.insert(name.substr(0, name.find('.')));
        for (const std::string sex : {"_men", "_women"})
            if (name.ends_with(sex)) fields.insert(name.substr(0, name.size() - sex.size()));
        // The setting of a programme field: the first word of its line's form.
        const std::string line = e.line;
        if (e.place == FieldPlace::programme && line.starts_with('`'))
            fields.insert(line.substr(1, line.find_first_of(" `", 1) - 1));
    }
    const std::string page = test::read_file(std::string(KES_SOURCE_DIR) + "/docs/model.md");
    int names = 0;
    for (std::size_t open = page.find('`'); open != std::string::npos;) {
        const std::size_t close = page.find('`', open + 1);
        ASSERT_NE(close, std::string::npos) << "an unclosed code span in docs/model.md";
        const std::string word = page.substr(open + 1, close - open - 1);
        open = page.find('`', close + 1);
        // Identifiers in lower case with an underscore; file names, options,
        // functions (`run_month()`), the column prefixes of the .dko (`mfd_`)
        // and patterns (`kill_*`) aside.
        const bool identifier =
            word.find('_') != std::string::npos &&
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos &&
            word.front() != '_' && word.back() != '_';
        if (!identifier) continue;
        ++names;
        EXPECT_TRUE(fields.count(word) == 1)
            << "docs/model.md names `" << word << "`, which is no field of the input";
    }
    EXPECT_GT(names, 40);
}

// Names are the interface of --set, sweeps and parameter sets: snake_case,
// and one field each. A value of a distribution or function line is named
// with its line's name in front, so its own name need only be unique among
// the values of such lines.
TEST(InputFields, EveryNameIsSnakeCaseAndNamesOneField) {
    std::set<std::string> names;
    for (const FieldEntry& s : field_table()) {
        const std::string name = s.name;
        SCOPED_TRACE(name);
        bool part_start = true;
        for (const char c : name) {
            const bool letter = c >= 'a' && c <= 'z';
            EXPECT_TRUE(letter || (!part_start && ((c >= '0' && c <= '9') || c == '_')) ||
                        (!part_start && c == '.'))
                << "not snake_case";
            part_start = c == '.';
        }
        const bool part = s.place == FieldPlace::distribution || s.place == FieldPlace::function;
        EXPECT_TRUE(
            names.insert((part ? std::to_string(static_cast<int>(s.place)) + ":" : "") + name)
                .second)
            << "two fields share the name";
    }
}

TEST(InputFields, EveryFieldHasItsPlaceUnitDomainAndMeaning) {
    for (const FieldEntry& s : field_table()) {
        SCOPED_TRACE(s.name);
        EXPECT_NE(*s.label, '\0');
        EXPECT_NE(*s.line, '\0');
        EXPECT_NE(*s.meaning, '\0');
        EXPECT_FALSE(domain_text(s).empty());
        // A whole number is held in 32 bits: its domain must lie within them.
        if (s.type == FieldType::whole && s.domain.kind == Domain::Kind::range) {
            EXPECT_GE(s.domain.min, -2147483648.0);
            EXPECT_LE(s.domain.max, 2147483647.0);
        }
        // A value outside its domain has a message.
        if (s.domain.kind != Domain::Kind::any && !s.domain.own_message) {
            EXPECT_FALSE(outside_domain(s, s.domain.min - 1.0).empty());
            EXPECT_NE(*s.domain.otherwise == '\0', s.domain.warn_only);
        }
        // A slip of another unit lies inside the domain (else its error
        // would come first), and says what the value likely means.
        if (s.slip.any()) {
            EXPECT_NE(*s.slip.meaning, '\0');
            for (const double end : {s.slip.low, s.slip.high}) {
                if (!std::isfinite(end)) continue;
                const double inside = end == s.slip.low && s.slip.low_open     ? end + 1e-6
                                      : end == s.slip.high && s.slip.high_open ? end - 1e-6
                                                                               : end;
                EXPECT_TRUE(s.slip.contains(inside));
                if (s.type != FieldType::distribution && s.domain.kind == Domain::Kind::range) {
                    EXPECT_TRUE(s.domain.contains(inside)) << inside;
                }
            }
        }
    }
}

TEST(InputFields, DomainsInWordsAndTheirMessages) {
    struct Case {
        Field field;
        double outside;
        const char* domain;
        const char* message;
    };
    const Case cases[] = {
        {Field::round_coverage, 70, "0 to 1", "is outside 0 to 1"},
        {Field::blood_volume, 0, "above 0", "is not above 0"},
        {Field::n_surveys, -1, "0 to 100000", "is negative"},
        {Field::survey_month, 13, "1 to 12", "is outside 1 to 12"},
        {Field::transmission_factor, -0.5, "0 or more", "is negative"},
        {Field::cohort_mode, 4,
         "0, 1, 2 or 3 (any other value: from 4 on as 2, below 0 nobody is "
         "examined after the first survey)",
         "is not one of 0, 1, 2, 3"},
        {Field::mating_required, 2, "0 or 1 (any other value counts as 1)", "is not one of 0, 1"},
    };
    for (const Case& c : cases) {
        const FieldEntry& s = field_entry(c.field);
        SCOPED_TRACE(s.name);
        EXPECT_EQ(domain_text(s), c.domain);
        EXPECT_FALSE(s.domain.contains(c.outside));
        EXPECT_EQ(outside_domain(s, c.outside), c.message);
    }
}

}  // namespace
}  // namespace kes
