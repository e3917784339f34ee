/*
 * Converts between the text of a table list and the form chosen for each table, and derives file
 * names from that choice. Parsing and printing share one array of names indexed by the table enum,
 * so the order of names and enum values must agree. A list that cannot be read comes back as a
 * reason in text, which choose_tables turns into an exception.
 */
#include "tables/table_choice.h"

#include <stdexcept>
#include <vector>

namespace kes {

bool TableChoice::any() const {
    for (TableForm f : form)
        if (f != TableForm::none) return true;
    return false;
}

std::string parse_table_choice(const std::string& text, TableChoice& choice) {
    // Built apart from `choice`, which is assigned only after the whole list has passed, so a
    // refused list leaves the caller's choice as it was.
    TableChoice result;
    result.form.fill(TableForm::none);
    std::array<bool, kEnsembleTables> given{};
    bool all_or_none = false;
    std::size_t n_items = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        ++n_items;
        const std::string as_given = item;
        TableForm form = TableForm::plain;
        // The .gz ending must go before .csv is looked for: "ntdmc.csv.gz" becomes "ntdmc.csv",
        // then "ntdmc". An item of only ".gz" ends up empty and is refused.
        if (item.ends_with(".gz")) {
            form = TableForm::gzip;
            item.resize(item.size() - 3);
        }
        if (item.ends_with(".csv")) item.resize(item.size() - 4);
        if (item.empty()) return "an empty name in the list of tables \"" + text + "\"";
        // "none.gz" does not match here and is refused by the name search below.
        if (item == "none" && form == TableForm::plain) {
            all_or_none = true;
        } else if (item == "all") {
            all_or_none = true;
            result.form.fill(form);
            given.fill(true);
        } else {
            std::size_t t = 0;
            while (t < kEnsembleTables && item != kEnsembleTableNames[t]) ++t;
            if (t == kEnsembleTables) {
                std::string names;
                for (const char* name : kEnsembleTableNames) names += std::string(name) + ", ";
                return "\"" + as_given + "\" is not a table: the tables are " + names +
                       "each with .gz for its compressed form, or all, or none";
            }
            if (given[t]) {
                // After "all" every table is marked as given, so "all,draws" lands here; leaving
                // the loop gives the message about standing alone instead of one about a repeated
                // table.
                if (all_or_none) break;
                return "the table " + item + " is given twice";
            }
            given[t] = true;
            result.form[t] = form;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (all_or_none && n_items > 1)
        return "\"all\" and \"none\" stand alone in the list of tables, not with \"" + text + "\"";
    choice = result;
    return "";
}

TableChoice choose_tables(const std::string& text) {
    TableChoice choice;
    const std::string why = parse_table_choice(text, choice);
    if (!why.empty()) throw std::invalid_argument(why);
    return choice;
}

std::string table_file_name(EnsembleTable table, TableForm form) {
    std::string name = std::string(kEnsembleTableNames[static_cast<std::size_t>(table)]) + ".csv";
    if (form == TableForm::gzip) name += ".gz";
    return name;
}

std::array<std::string, 2 * kEnsembleTables> all_table_file_names() {
    std::array<std::string, 2 * kEnsembleTables> names;
    for (std::size_t t = 0; t < kEnsembleTables; ++t) {
        // Table t takes places 2t (plain) and 2t + 1 (compressed): cells, with t = 1, fills 2 and
        // 3.
        names[2 * t] = table_file_name(static_cast<EnsembleTable>(t), TableForm::plain);
        names[2 * t + 1] = table_file_name(static_cast<EnsembleTable>(t), TableForm::gzip);
    }
    return names;
}

std::string table_choice_text(const TableChoice& choice) {
    std::string text;
    for (std::size_t t = 0; t < kEnsembleTables; ++t) {
        if (choice.form[t] == TableForm::none) continue;
        if (!text.empty()) text += ',';
        text += kEnsembleTableNames[t];
        if (choice.form[t] == TableForm::gzip) text += ".gz";
    }
    return text.empty() ? "none" : text;
}

std::string chosen_files_text(const TableChoice& choice) {
    std::vector<std::string> files;
    for (std::size_t t = 0; t < kEnsembleTables; ++t)
        if (choice.form[t] != TableForm::none)
            files.push_back(table_file_name(static_cast<EnsembleTable>(t), choice.form[t]));
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The last of several names is joined with "and", the others with commas; one name stands
        // bare, and an empty choice gives empty text.
        if (i > 0) text += i + 1 == files.size() ? " and " : ", ";
        text += files[i];
    }
    return text;
}

}  // namespace kes
