#pragma once
// The value of each field of the field table as a run holds it after
// reading, in the words of the input files ("0.9", "15, 80", "type 2, mean
// 8, ..."): what a saved state's branch point compares, and what messages
// quote. Every field has its case (a switch over Field), so that a field
// added to the table cannot be left out.
#include <cstddef>
#include <string>

#include "input/input_fields.h"
#include "input/run_input.h"

namespace kes {

// A field of one drug (the drug file's lines 3 to 10): `drug` is its index
// from 0.
bool of_each_drug(Field field);

// The value of `field` as it acts in the run: a list for a field of every
// class, survey or round; the whole record for a distribution or function; a
// value that has no effect as the input stands ("not used", a switch of
// columns not written) says so, so that it does not count as a difference.
// The values of distribution and function lines (FieldPlace::distribution and
// ::function) stand in their lines' fields and give "".
std::string field_text(const RunInput& input, Field field, std::size_t drug = 0);

// How comparisons name a field: "the mf survival (mf_survival, parameter file)".
std::string field_title(Field field);

// A value as field_text writes it: a float as the shortest text that reads
// back as the same float.
std::string value_text(float value);
std::string value_text(int value);

}  // namespace kes
