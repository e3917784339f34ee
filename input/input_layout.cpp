/*
 * Stamps each recorded value with the line field and entry that the scopes have set in the layout
 * at that moment. A scope saves the former state when it is made and puts it back when it ends, so
 * scopes may nest but must end in the reverse order of their making; with no layout attached they
 * do nothing.
 */
#include "input/input_layout.h"

#include "input/input_file.h"

namespace kes {

void FileLayout::add(Field field, int line, std::size_t line_begin, std::size_t begin,
                     std::size_t end, bool whole_line) {
    ValuePlace p;
    p.line_field = in_line_ ? line_field_ : field;
    p.field = field;
    // An entry number given together with every_entry is dropped, so 0 alone does not mean an
    // unrepeated value.
    p.entry = every_entry_ ? 0 : entry_;
    p.every_entry = every_entry_;
    p.line = line;
    p.line_begin = line_begin;
    p.begin = begin;
    p.end = end;
    p.whole_line = whole_line;
    places_.push_back(p);
}

LayoutLine::LayoutLine(const InputFile& file, Field field) : layout_(file.layout()) {
    if (layout_ == nullptr) return;
    field_ = layout_->line_field_;
    in_line_ = layout_->in_line_;
    layout_->line_field_ = field;
    layout_->in_line_ = true;
}

LayoutLine::~LayoutLine() {
    if (layout_ == nullptr) return;
    layout_->line_field_ = field_;
    layout_->in_line_ = in_line_;
}

LayoutEntry::LayoutEntry(const InputFile& file, int entry, bool every_entry)
    : layout_(file.layout()) {
    if (layout_ == nullptr) return;
    entry_ = layout_->entry_;
    every_entry_ = layout_->every_entry_;
    layout_->entry_ = entry;
    layout_->every_entry_ = every_entry;
}

LayoutEntry::~LayoutEntry() {
    if (layout_ == nullptr) return;
    layout_->entry_ = entry_;
    layout_->every_entry_ = every_entry_;
}

}  // namespace kes
