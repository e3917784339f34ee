#pragma once
// Where each value of an input file stands, as its reader reads it: the
// field, the line it belongs to (the field of a distribution or response-
// function line), the entry of a repeated group, the physical line and the
// bytes. Overrides (input/overrides.h) are applied to a file's text through
// it, so that what a field's name means is what the reader reads, and no
// second description of the files' layout exists.
//
// A reader records into the layout attached to its InputFile (none: nothing
// is recorded); the scopes below say which line and which entry the values
// read meanwhile belong to.
#include <cstddef>
#include <vector>

#include "input/input_fields.h"

namespace kes {

class InputFile;

struct ValuePlace {
    Field line_field = Field::seed;  // a distribution or function line's field, else `field`
    Field field = Field::seed;
    // The entry of a repeated group, from 1 (survey, round, drug, table row,
    // ...); 0 when the value is not repeated.
    int entry = 0;
    // One value for every entry of its group: the regular surveys and rounds.
    bool every_entry = false;
    int line = 0;                // the physical line, from 1
    std::size_t line_begin = 0;  // where the line begins in the file
    // Its bytes in the file; begin == end: missing at the end of its line,
    // where a value would be added.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool whole_line = false;  // a text that is the whole line (a file or drug name)

    bool missing() const { return begin == end && !whole_line; }
};

class FileLayout {
public:
    const std::vector<ValuePlace>& places() const { return places_; }

    // Called by the readers (through line_reader.h).
    void add(Field field, int line, std::size_t line_begin, std::size_t begin, std::size_t end,
             bool whole_line);

private:
    friend class LayoutLine;
    friend class LayoutEntry;
    std::vector<ValuePlace> places_;
    Field line_field_ = Field::seed;
    bool in_line_ = false;
    int entry_ = 0;
    bool every_entry_ = false;
};

// The values read while it lives belong to the line of `field` (a
// distribution or response-function line and its table block).
class LayoutLine {
public:
    LayoutLine(const InputFile& file, Field field);
    ~LayoutLine();
    LayoutLine(const LayoutLine&) = delete;
    LayoutLine& operator=(const LayoutLine&) = delete;

private:
    FileLayout* layout_;
    Field field_ = Field::seed;
    bool in_line_ = false;
};

// The values read while it lives belong to entry `entry` (from 1) of their
// group, or with `every_entry` to every entry of it.
class LayoutEntry {
public:
    LayoutEntry(const InputFile& file, int entry, bool every_entry = false);
    ~LayoutEntry();
    LayoutEntry(const LayoutEntry&) = delete;
    LayoutEntry& operator=(const LayoutEntry&) = delete;

private:
    FileLayout* layout_;
    int entry_ = 0;
    bool every_entry_ = false;
};

}  // namespace kes
