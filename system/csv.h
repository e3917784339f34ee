#pragma once
// The fields of a line of a comma-separated table, as spreadsheets, R and
// pandas write them: separated by commas; a field in double quotes may hold
// commas, and quotes written twice; blanks around a field that is not in
// quotes are not part of it.
#include <string>
#include <vector>

namespace kes {

// The fields of `line`; false when a quote is left open.
bool split_csv_line(const std::string& line, std::vector<std::string>& fields);

// A field that is a whole number as spreadsheets and pandas write one:
// digits, perhaps a sign, perhaps a point and zeros after them (a column with
// an empty cell comes out of pandas as reals: "15.0").
bool parse_csv_whole(const std::string& field, long long& value);

// A field that is a finite real number.
bool parse_csv_real(const std::string& field, double& value);

}  // namespace kes
