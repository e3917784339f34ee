#pragma once
// Values of the input set by name, without a copy of any file: `--set
// NAME=VALUE`, the scenarios of a sweep and the parameter sets of an
// ensemble's draws.
//
// An override is applied to the text of the file that holds the value: the
// readers record where each value stands (input/input_layout.h), the value's
// characters are replaced by the override's text, and the edited text is
// read by the ordinary readers. A run with overrides is therefore, byte for
// byte, the run of the edited files, and every check holds as if the value
// had been read from its file; messages about an edited line begin with the
// override's origin ("--set round_coverage[3]=1.5: test.kif:33: ...").
//
// Names are those of the field table (docs/input-reference.md, "Names"):
// `blood_volume`; a value of a distribution or function line with its line
// in front, `worm_lifespan_dist.mean`; an entry of a repeated group with its
// number from 1, `round_coverage[3]`, and without one every entry. An
// override may not change which lines the file has (a count of listed
// entries, a schedule, a distribution becoming a table): that is refused.
#include <span>
#include <string>
#include <vector>

#include "input/input.h"

namespace kes {

struct Override {
    std::string name;   // "round_coverage[3]", "worm_lifespan_dist.mean"
    std::string value;  // the text that takes the value's place in its file
    std::string
        origin;  // how messages name it: "--set biting_rate=2500", "sweep.csv:3 (biting_rate)"
};

// "NAME=VALUE" as --set gives it (origin "--set NAME=VALUE"); Fatal when it
// has no '=' or no name.
Override parse_set_option(const std::string& text);

// What a name stands for.
struct FieldName {
    Field line_field =
        Field::seed;  // the line: a distribution or function line's field, else `field`
    Field field = Field::seed;
    int entry = 0;  // from 1; 0: every entry
};

// Parses a name; returns "" or why it is none, with the nearest names
// suggested ("unknown field \"biting_rat\" (did you mean biting_rate?)").
std::string parse_field_name(const std::string& name, FieldName& out);

// Why `value` cannot be the value of the field (its label, the text and the
// reason: "coverage \"1.5\" is outside 0 to 1 (...)"), or "": what the value
// alone decides, as the reader would find it.
std::string override_value_fault(const FieldName& name, const std::string& value);

// The name of a field without entry ("worm_lifespan_dist.mean").
std::string field_name(Field line_field, Field field);

// Every name an override takes, without entries, in the order of the table.
const std::vector<std::string>& field_names();

// A run's input as texts: the files read (run-control, parameter, drug
// file), their bytes and where each value stands, and what their reading
// found.
struct InputTexts {
    std::string control_file;
    NamedFileCopies copies;  // read in place of the files the run-control file names
    std::vector<InputBytes> files;
    std::vector<FileLayout> layouts;  // one per file of `files`
    // The lines that overrides made, and which.
    std::vector<InputCheck::LineOrigin> origins;
    // The messages of the reading that recorded the layouts (printed nowhere).
    std::vector<InputMessage> messages;
    int errors = 0;
};

// Reads `control_file` and the files it names (or their `copies`), as
// read_input does, keeping their texts and layouts; nothing is printed.
// Throws Fatal when the run-control file cannot be opened. With `input`, it
// receives what was read (a usable input when errors is 0).
InputTexts read_input_texts(const std::string& control_file, RunInput* input = nullptr,
                            const NamedFileCopies& copies = {});

// Texts that a caller made (its own edit of a file's lines, under the names
// they are to be read by: `control_file`, and the copies' names for the
// named files), read as read_input_texts reads files, with their layouts;
// with `input`, what that reading gave (a usable input when errors is 0).
InputTexts read_input_texts(std::vector<InputBytes> files, const std::string& control_file,
                            const NamedFileCopies& copies, RunInput* input = nullptr);

// `base` with the overrides applied, in order (a later override of the same
// value wins), read again for its layouts; with `input`, what that reading
// gave (a usable input when errors is 0). Overrides of the file names
// (parameter_file, drug_file) come first: the others apply to the files they
// name. Throws Fatal naming the override's origin for a name that is none
// (with the nearest names), an entry past the end of its group, a value that
// is not of its field's type or lies outside its domain, a value that the
// files do not hold, and an override that would change which lines its file
// has. Checks that involve other values are the readers': the edited texts
// report them when read.
InputTexts apply_overrides(const InputTexts& base, std::span<const Override> overrides,
                           RunInput* input = nullptr);

// Reads the texts into `input` as read_input reads files, reporting to
// `check`; a message about a line that an override made begins with its
// origin.
void read_input(RunInput& input, const InputTexts& texts, InputCheck& check);

// read_input of `path` (or of `copies` of the files it names) with the
// overrides applied: `files` receives the edited texts, under the files'
// names, and `texts`, when given, the edited texts with their layouts.
void read_input(RunInput& input, const std::string& path, std::span<const Override> overrides,
                InputCheck& check, std::vector<InputBytes>& files, InputTexts* texts = nullptr,
                const NamedFileCopies& copies = {});

}  // namespace kes
