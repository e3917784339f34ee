// The crude-file check refuses what the run-control reader cannot have let
// through; its limits are those of the reader's field table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "format/kof_check.h"
#include "input/input_fields.h"
#include "support/scratch_dir.h"

namespace kes {
namespace {

TEST(CrudeFileLimits, AreThoseOfTheRunControlFields) {
    struct Case {
        Field field;
        double min, max;
    };
    const Case cases[] = {
        {Field::n_age_classes, 0, kMaxCrudeAgeClasses},
        {Field::n_mf_classes, 1, kMaxCrudeMfClasses},
        {Field::age_class_bound, 1, kMaxCrudeAgeBound},
        {Field::std_weight, 0, kMaxCrudeWeight},
        {Field::mf_class_bound, 0, kClassSentinel - 1},
        {Field::start_year, 0, kMaxCrudeYear},
        {Field::end_year, 0, kMaxCrudeYear},
    };
    for (const Case& c : cases) {
        const FieldEntry& entry = field_entry(c.field);
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.domain.kind, Domain::Kind::range);
        EXPECT_EQ(entry.domain.min, c.min);
        EXPECT_EQ(entry.domain.max, c.max);
        EXPECT_FALSE(entry.domain.min_open);
        EXPECT_FALSE(entry.domain.max_open);
    }
    const Domain& volume = field_entry(Field::blood_volume).domain;
    EXPECT_EQ(volume.min, 0.0);
    EXPECT_TRUE(volume.min_open);  // above 0
}

// The Python package's reader keeps the same limits: its module of them is
// written from these constants.
TEST(CrudeFileLimits, PythonHasTheSame) {
    const std::string path = std::string(KES_SOURCE_DIR) + "/python/kestoran/kof_limits.py";
    const std::string text = crude_limits_python();
    if (std::getenv("KES_UPDATE_REFERENCE") != nullptr) test::write_file(path, text);
    EXPECT_TRUE(test::read_file(path) == text)
        << path << " differs from format/kof_check.h: run KES_UPDATE_REFERENCE=1 "
        << "build/bin/unit_input and commit the file";
}

}  // namespace
}  // namespace kes
