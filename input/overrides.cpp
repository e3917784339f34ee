/*
 * Changes input values by editing the text of the files and reading the result again, so that an
 * override meets the same reader as a value typed in the file. A first reading notes where each
 * value stands; names are matched to those places, the new texts are spliced in, and the files are
 * read once more. Overrides that name a file go first, since the other values are looked up in the
 * files then named. Last, the layouts before and after are compared, to refuse a value that
 * changed which lines the reader expects.
 */
#include "input/overrides.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "input/line_reader.h"
#include "system/fatal.h"

namespace kes {

namespace {

bool is_part_place(FieldPlace place) {
    return place == FieldPlace::distribution || place == FieldPlace::function;
}

// The values of a line of this type: distribution or function parts.
FieldPlace parts_of(FieldType type) {
    // Callers pass only these two line types; any type but distribution would give the function
    // parts.
    return type == FieldType::distribution ? FieldPlace::distribution : FieldPlace::function;
}

// The two fields are equal for a plain value and differ for a part of a distribution or function
// line.
struct NamedField {
    std::string name;
    Field line_field;
    Field field;
};

// Built once, on the first call, in the order of the field table. A distribution or function line
// gets no name of its own, only one for each of its parts, joined by a point.
const std::vector<NamedField>& named_fields() {
    static const std::vector<NamedField> all = [] {
        std::vector<NamedField> v;
        for (const FieldEntry& e : field_table()) {
            if (is_part_place(e.place)) continue;
            if (e.type == FieldType::distribution || e.type == FieldType::function) {
                for (const FieldEntry& part : field_table())
                    if (part.place == parts_of(e.type))
                        v.push_back({std::string(e.name) + "." + part.name, e.field, part.field});
                continue;
            }
            v.push_back({e.name, e.field, e.field});
        }
        return v;
    }();
    return all;
}

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping one row of the
// usual table: after i rounds row[j] is the distance between the first i characters of `a` and the
// first j of `b`. "abc" and "abd" are 1 apart.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is overwritten next, yet the following column needs it as its
            // diagonal.
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The names nearest to `name`: those that hold it, and those within a few
// edits of it; at most three, nearest first.
std::string suggestions(const std::string& name) {
    std::vector<std::pair<std::size_t, std::string>> near;
    // A name of up to 11 characters allows 2 edits, one of 16 allows 4.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 4);
    for (const NamedField& f : named_fields()) {
        const std::size_t d = edit_distance(name, f.name);
        // A fragment shorter than four characters must be near by edits, since it could turn up
        // inside many names.
        if (d <= limit || (name.size() >= 4 && f.name.find(name) != std::string::npos))
            near.emplace_back(d, f.name);
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (near.empty()) return " (docs/input-reference.md lists the names)";
    std::string text = " (did you mean ";
    const std::size_t n = std::min<std::size_t>(near.size(), 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += i + 1 == n ? " or " : ", ";
        text += near[i].second;
    }
    return text + "?)";
}

// For a part of a line this is the entry of the part, so type, domain and hint are those of the
// part and not of the whole line.
const FieldEntry& entry_of(const FieldName& n) { return field_entry(n.field); }

}  // namespace

// Judges a value before it goes into the text, and returns the reason to refuse it, or an empty
// string. It is stricter than DataLine on whole numbers: "300.0" is refused here wherever it would
// stand.
std::string override_value_fault(const FieldName& n, const std::string& value) {
    const FieldEntry& e = entry_of(n);
    const std::string quoted = std::string(e.label) + " \"" + value + "\" ";
    if (e.type == FieldType::text) {
        // A line end inside the value would split its line and move all the lines after it.
        if (value.find_first_of("\r\n") != std::string::npos) return quoted + "holds a line end";
        if (e.field == Field::pretas_test) {
            if (value.find_first_of(" \t") != std::string::npos)
                return quoted + "is not one word (mf or antigen)";
            return "";
        }
        // A line that begins with / or . is a comment, not the value.
        if (!value.empty() && (value[0] == '/' || value[0] == '.'))
            return quoted + "begins with " + value.substr(0, 1) +
                   ", which makes its line a comment";
        return "";
    }
    double number = 0.0;
    if (e.type == FieldType::whole) {
        int whole = 0;
        if (!parse_whole(value, whole)) return quoted + "is not a whole number";
        number = whole;
    } else {
        float real = 0.0f;
        if (!parse_real(value, real)) return quoted + "is not a finite number";
        number = real;
    }
    // A domain that only warns lets the value through here; DataLine gives its warning when it
    // reads the edited text.
    if (e.domain.warn_only || e.domain.contains(number)) return "";
    std::string why = quoted + outside_domain(e, number);
    if (*e.hint != '\0') why += std::string(" (") + e.hint + ")";
    return why;
}

namespace {

// Never returns, so the code after a call can rely on the fault being absent. The message begins
// with the origin of the override, such as "--set round_coverage=0.8", not with a place in the
// file.
[[noreturn]] void refuse(const Override& o, const std::string& why) {
    throw Fatal(o.origin + ": " + why + "\n");
}

// The file of a field, by its place: the run-control file, the parameter
// file or the drug file, as `files` holds them.
std::string file_of(const InputTexts& texts, const FieldName& n) {
    // Taken from the line's field: a part's own place is distribution or function, which does not
    // tell the file.
    const FieldPlace place = field_entry(n.line_field).place;
    const std::size_t f = place == FieldPlace::parameters ? 1 : place == FieldPlace::drugs ? 2 : 0;
    // With fewer files held than the place asks for, the run-control file is named instead.
    return f < texts.files.size() ? texts.files[f].path : texts.control_file;
}

// Why the texts hold no value of the name.
std::string not_held(const InputTexts& texts, const FieldName& n, const std::string& name) {
    const FieldEntry& line = field_entry(n.line_field);
    const std::string file = file_of(texts, n);
    if (line.place == FieldPlace::programme)
        return file + " has no line " + line.line + ", which gives " + name + ": add one to set it";
    // The line may be there without this part: a place recorded for another value of the same line
    // proves it, and the message then names the part that is lacking.
    if (n.line_field != n.field) {
        for (const FileLayout& layout : texts.layouts)
            for (const ValuePlace& p : layout.places())
                if (p.line_field == n.line_field)
                    return "the line of " + std::string(line.name) + " in " + file + " has no " +
                           field_entry(n.field).name +
                           (n.field == Field::table_rows || n.field == Field::table_value ||
                                    n.field == Field::table_probability
                                ? " (it has no table block: its type is not 10)"
                                : " (its form leaves it out)");
    }
    return file + " holds no " + name + ": the lines that give it (" + line.line +
           ") are not in the file as it is";
}

// Where the override applies: every place of its field, or of its entry.
std::vector<std::pair<std::size_t, std::size_t>> places_of(const InputTexts& texts,
                                                           const Override& o, const FieldName& n) {
    const std::string base = field_name(n.line_field, n.field);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // Gathered over all places of the field, whether or not the entry matches, so that the
    // refusals below can tell why nothing was found.
    int entries = 0;
    bool every = false, single = false;
    for (std::size_t f = 0; f < texts.layouts.size(); ++f) {
        const std::vector<ValuePlace>& places = texts.layouts[f].places();
        for (std::size_t i = 0; i < places.size(); ++i) {
            const ValuePlace& p = places[i];
            if (p.line_field != n.line_field || p.field != n.field) continue;
            every = every || p.every_entry;
            single = single || (p.entry == 0 && !p.every_entry);
            entries = std::max(entries, p.entry);
            // Entry 0 means that no number was given: `round_coverage` takes the places of all
            // rounds, `round_coverage[2]` only that of the second.
            if (n.entry == 0 || p.entry == n.entry) found.emplace_back(f, i);
        }
    }
    // The order of these refusals counts: without a number, nothing found means that the field has
    // no place at all, and the last message can rely on at least one numbered entry.
    if (found.empty() && n.entry == 0) refuse(o, not_held(texts, n, base));
    if (found.empty() && every)
        refuse(o, "one line of " + file_of(texts, n) + " gives " + base +
                      " for every entry (a regular schedule): set " + base + " without a number");
    if (found.empty() && single) refuse(o, base + " is a single value: it takes no number");
    if (found.empty() && entries == 0) refuse(o, not_held(texts, n, base));
    if (found.empty())
        refuse(o, file_of(texts, n) + " has " + base + "[1] to " + base + "[" +
                      std::to_string(entries) + "]: [" + std::to_string(n.entry) +
                      "] is past the end");
    return found;
}

// Replaces the bytes from begin up to end, both counted in the text before any edit; when they are
// equal, the new text is inserted there.
struct Edit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t order = 0;  // of the place in its file, for values added at one point
    std::string text;
};

// The texts read again, with their layouts; `input` as read.
void reread(InputTexts& texts, RunInput* input) {
    RunInput scratch;
    RunInput& into = input != nullptr ? *input : scratch;
    InputCheck check(false, nullptr, nullptr);
    std::vector<InputBytes> files;
    std::vector<FileLayout> layouts;
    // The reader works from a copy and fills separate vectors, so if it throws, the files and
    // layouts held in `texts` stay as they were.
    const std::vector<InputBytes> given = texts.files;
    read_input(into, texts.control_file, check, files, InputSource{&given, &layouts, texts.copies});
    texts.files = std::move(files);
    texts.layouts = std::move(layouts);
    texts.messages = check.messages();
    texts.errors = check.errors();
}

// Leaves out the byte positions, since a new value of another length shifts everything behind it.
bool same_place(const ValuePlace& a, const ValuePlace& b) {
    return a.line_field == b.line_field && a.field == b.field && a.entry == b.entry &&
           a.every_entry == b.every_entry && a.line == b.line;
}

// Applies the overrides to the texts, without reading them again.
InputTexts edited(const InputTexts& base, std::span<const Override> overrides,
                  std::map<std::pair<std::size_t, std::size_t>, std::size_t>& chosen) {
    // Maps a place, as file index and index in that file's layout, to the index of the override
    // that sets it.
    chosen.clear();
    for (std::size_t k = 0; k < overrides.size(); ++k) {
        const Override& o = overrides[k];
        FieldName n;
        const std::string why = parse_field_name(o.name, n);
        if (!why.empty()) refuse(o, why);
        if (n.field == Field::seed)
            refuse(o,
                   "the seed is not a value of the three files: give it with --seed (or, for "
                   "each draw, in the seed column of the parameter sets)");
        const std::string fault = override_value_fault(n, o.value);
        if (!fault.empty()) refuse(o, fault);
        // A later override of the same place wins: after round_coverage=0.8 and then
        // round_coverage[2]=0.5, round 2 gets 0.5 and the others 0.8.
        for (const auto& at : places_of(base, o, n)) chosen[at] = k;
    }

    // The copy keeps the layouts of `base`, which no longer fit once the bytes change; the caller
    // must call reread before using them.
    InputTexts out = base;
    out.origins.clear();
    for (std::size_t f = 0; f < base.files.size(); ++f) {
        const std::vector<ValuePlace>& places = base.layouts[f].places();
        std::vector<Edit> edits;
        std::map<int, std::string> origins;  // per line
        for (std::size_t i = 0; i < places.size(); ++i) {
            const auto it = chosen.find({f, i});
            if (it == chosen.end()) continue;
            const ValuePlace& p = places[i];
            const Override& o = overrides[it->second];
            // A value added at the end of its line takes the place of the
            // first value missing there: those before it must be set too.
            if (p.missing()) {
                // Walks back over the same line. If a line lacks its last three values and only
                // the third is set, the new text would be read as the first of them, so that is
                // refused; with all three set it passes.
                for (std::size_t j = i; j-- > 0 && places[j].line == p.line;) {
                    if (!places[j].missing() || chosen.count({f, j}) > 0) continue;
                    refuse(o, base.files[f].path + ":" + std::to_string(p.line) + " leaves out " +
                                  field_name(places[j].line_field, places[j].field) +
                                  ", which comes before it: set that too");
                }
            }
            // An added value brings a blank of its own, to keep it apart from what stands before
            // it.
            edits.push_back({p.begin, p.end, i, p.missing() ? " " + o.value : o.value});
            std::string& origin = origins[p.line];
            // One override may set several places on a line, yet its origin is listed once.
            if (origin.find(o.origin) == std::string::npos)
                origin += (origin.empty() ? "" : ", ") + o.origin;
        }
        if (edits.empty()) continue;
        // Values added at the end of one line share the same begin; the order of their places then
        // puts them in the order in which they are read.
        std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
            return a.begin != b.begin ? a.begin < b.begin : a.order < b.order;
        });
        const std::string& bytes = base.files[f].bytes;
        std::string text;
        text.reserve(bytes.size() + 64);
        // The first byte of the old text not yet dealt with. For an edit with begin 10 and end 13,
        // bytes 0 to 9 are copied, the new text follows, and copying goes on from byte 13.
        std::size_t at = 0;
        for (const Edit& e : edits) {
            text.append(bytes, at, e.begin - at);
            text += e.text;
            at = e.end;
        }
        text.append(bytes, at, std::string::npos);
        out.files[f].bytes = std::move(text);
        for (const auto& [line, origin] : origins)
            out.origins.push_back({base.files[f].path + ":" + std::to_string(line), origin});
    }
    // Origins from an earlier pass, such as that for the file names, are kept behind the new ones.
    for (const auto& o : base.origins) out.origins.push_back(o);
    return out;
}

// Refuses an override that changed which lines a file has: the values read
// from the edited text must stand where they stood.
void check_layouts(const InputTexts& base, const InputTexts& out,
                   std::span<const Override> overrides,
                   const std::map<std::pair<std::size_t, std::size_t>, std::size_t>& chosen) {
    if (base.errors > 0) return;  // the readings of a file with errors stop anywhere
    for (std::size_t f = 0; f < base.layouts.size(); ++f) {
        const std::vector<ValuePlace>& before = base.layouts[f].places();
        // Null when the second reading gave no layout for this file, which counts as a difference.
        const std::vector<ValuePlace>* after =
            f < out.layouts.size() ? &out.layouts[f].places() : nullptr;
        // Ends as the number of places that agree from the start; the layouts match only if that
        // is the length of both.
        std::size_t k = 0;
        while (after != nullptr && k < before.size() && k < after->size() &&
               same_place(before[k], (*after)[k]))
            ++k;
        if (after != nullptr && k == before.size() && k == after->size()) continue;
        // The override of the last value set before the lines diverge.
        std::size_t blamed = chosen.begin()->second;
        std::size_t place = 0;
        bool found = false;
        // The map runs by file and then by place, so the last match wins: with a difference at
        // place 40 and values set at 12, 30 and 55, the one at 30 is blamed. If none qualifies,
        // the override of the first place in the map stands.
        for (const auto& [at, index] : chosen) {
            if (at.first == f && at.second < std::max<std::size_t>(k, 1)) {
                blamed = index;
                place = at.second;
                found = true;
            }
        }
        const Override& o = overrides[blamed];
        std::string was;
        if (found) {
            const ValuePlace& p = before[place];
            // Cut from the text before the edit, so the message shows the old value.
            was = " (" + base.files[f].bytes.substr(p.begin, p.end - p.begin) + ")";
        }
        refuse(o, "the lines of " + base.files[f].path +
                      " that follow depend on this value, and the file holds those of its own" +
                      was + ": change the file itself to change it");
    }
}

// A name that cannot be parsed counts as a value, and `edited` then refuses it with the reason.
bool names_a_file(const Override& o) {
    FieldName n;
    return parse_field_name(o.name, n).empty() &&
           (n.field == Field::parameter_file || n.field == Field::drug_file);
}

}  // namespace

Override parse_set_option(const std::string& text) {
    // Split at the first equals sign, so the value may hold more of them. An empty value passes
    // here.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw Fatal("--set " + text + ": give NAME=VALUE (--set round_coverage=0.8)\n");
    return {text.substr(0, eq), text.substr(eq + 1), "--set " + text};
}

std::string field_name(Field line_field, Field field) {
    if (line_field == field) return field_entry(field).name;
    return std::string(field_entry(line_field).name) + "." + field_entry(field).name;
}

const std::vector<std::string>& field_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const NamedField& f : named_fields()) v.push_back(f.name);
        return v;
    }();
    return names;
}

// Returns an empty string on success and the reason otherwise; `out` is written only on success.
std::string parse_field_name(const std::string& name, FieldName& out) {
    std::string base = name;
    int entry = 0;
    const std::size_t open = name.find('[');
    if (open != std::string::npos) {
        // The length leaves out both brackets: in "round_coverage[2]" the bracket is at 14 and the
        // size 17, so one character is taken. If the bracket is the last character the length
        // wraps round, substr gives an empty text, and the test below refuses it.
        const std::string number = name.substr(open + 1, name.size() - open - 2);
        if (name.back() != ']' || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0' ||
            number.size() > 9)
            return "\"" + name +
                   "\": the number of an entry is a whole number from 1 in brackets (" +
                   name.substr(0, open) + "[3])";
        // At most nine digits get here, so the number fits an int of 32 bits.
        entry = std::stoi(number);
        base = name.substr(0, open);
    }
    for (const NamedField& f : named_fields()) {
        if (f.name != base) continue;
        out = FieldName{f.line_field, f.field, entry};
        return "";
    }
    return "unknown field \"" + base + "\"" + suggestions(base);
}

InputTexts read_input_texts(const std::string& control_file, RunInput* input,
                            const NamedFileCopies& copies) {
    InputTexts texts;
    texts.control_file = control_file;
    texts.copies = copies;
    RunInput scratch;
    RunInput& into = input != nullptr ? *input : scratch;
    InputCheck check(false, nullptr, nullptr);
    read_input(into, control_file, check, texts.files,
               InputSource{nullptr, &texts.layouts, copies});
    // The faults that `check` recorded are handed on in the texts; the caller has to look at
    // `errors`.
    texts.messages = check.messages();
    texts.errors = check.errors();
    return texts;
}

InputTexts read_input_texts(std::vector<InputBytes> files, const std::string& control_file,
                            const NamedFileCopies& copies, RunInput* input) {
    InputTexts texts;
    texts.control_file = control_file;
    texts.copies = copies;
    texts.files = std::move(files);
    reread(texts, input);
    return texts;
}

InputTexts apply_overrides(const InputTexts& base, std::span<const Override> overrides,
                           RunInput* input) {
    // The file names first: the other values are those of the files named.
    std::vector<Override> names, values;
    // Each group keeps the given order, on which the rule that a later override wins depends.
    for (const Override& o : overrides) (names_a_file(o) ? names : values).push_back(o);
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> chosen;
    InputTexts named = base;
    if (!names.empty()) {
        // A file of another name is read from the disk; the texts of the
        // others are kept.
        named = edited(base, names, chosen);
        // The new files must be read now, as the values are matched to their layouts. `input` is
        // passed only if no further reading follows.
        reread(named, values.empty() ? input : nullptr);
        // Layouts are not compared for file names alone, since another file may well hold other
        // lines.
        if (values.empty()) return named;
    }
    InputTexts out = edited(named, values, chosen);
    reread(out, input);
    // Compared with `named`, not `base`, so that a change of file is not taken for a fault of a
    // value. check_layouts uses the first entry of `chosen`, which must therefore not be empty.
    if (!chosen.empty()) check_layouts(named, out, values, chosen);
    return out;
}

void read_input(RunInput& input, const InputTexts& texts, InputCheck& check) {
    // Clears the origins on every way out, an exception included, since `check` outlives this call
    // and the origins belong to these texts only.
    struct Origins {
        InputCheck& check;
        ~Origins() { check.set_line_origins({}); }
    } restore{check};
    check.set_line_origins(texts.origins);
    std::vector<InputBytes> files;
    read_input(input, texts.control_file, check, files,
               InputSource{&texts.files, nullptr, texts.copies});
}

void read_input(RunInput& input, const std::string& path, std::span<const Override> overrides,
                InputCheck& check, std::vector<InputBytes>& files, InputTexts* texts,
                const NamedFileCopies& copies) {
    if (overrides.empty() && texts == nullptr) {
        read_input(input, path, check, files, copies);
        return;
    }
    const InputTexts base = read_input_texts(path, nullptr, copies);
    InputTexts edited;
    try {
        edited = overrides.empty() ? base : apply_overrides(base, overrides);
    } catch (const Fatal&) {
        // The faults of the files themselves are said first.
        if (base.errors > 0) read_input(input, path, check, files, copies);
        throw;
    }
    // The earlier readings used checks of their own; this one reports to the caller's `check` and
    // forms `input`.
    read_input(input, edited, check);
    // Copied first, because the move below takes the texts away.
    files = edited.files;
    if (texts != nullptr) *texts = std::move(edited);
}

}  // namespace kes
