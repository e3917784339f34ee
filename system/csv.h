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

}  // namespace kes
