#include "ensemble/folder.h"

#include <fstream>
#include <set>

#include "system/fatal.h"
#include "system/version.h"

namespace kes {

namespace fs = std::filesystem;

std::string EnsemblePlan::draw_base(std::size_t scenario, std::size_t draw) const {
    return kes::draw_base(dir, scenarios[scenario].name, draw).string();
}

EnsembleList EnsemblePlan::list() const {
    EnsembleList list;
    for (const ScenarioPlan& s : scenarios) list.scenarios.push_back({s.name, seeds});
    return list;
}

namespace {

const char* const kEnsembleFiles[] = {"seeds.csv", "version.txt", "tasks.txt",
                                      "draws.csv", "ntdmc.csv",   "summary.csv"};

// The outputs of a draw: draw_<digits> followed by an extension (.kof, .dko,
// and the side files a run's settings ask for), and their temporary files.
bool ensemble_output(const std::string& name) {
    if (name.rfind("draw_", 0) != 0) return false;
    std::size_t i = 5;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i > 5 && i + 1 < name.size() && name[i] == '.';
}

bool table_output(const std::string& name) {
    for (const char* file : kEnsembleFiles) {
        const std::string ours = file;
        if (name == ours || (name.rfind(ours + ".", 0) == 0 && name.ends_with(".partial")))
            return true;
    }
    return false;
}

void fail(const std::string& what, const std::error_code& ec) {
    throw Fatal(what + (ec ? ": " + ec.message() : std::string()) + "\n");
}

// Removes what an earlier ensemble left in the folder, scenario folders of the
// old seeds.csv and of the new plan alike, and nothing else.
void clear_ensemble(const EnsemblePlan& plan) {
    std::set<std::string> scenarios;
    for (const ScenarioPlan& s : plan.scenarios) scenarios.insert(s.name);
    try {
        for (const EnsembleScenario& s : read_seeds_csv(plan.dir).scenarios)
            scenarios.insert(s.name);
    } catch (const Fatal&) {
        // A damaged or missing seeds.csv: the new plan's scenarios are cleared.
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(plan.dir, ec)) {
        if (table_output(entry.path().filename().string()) && !fs::remove(entry.path(), ec))
            fail("cannot remove " + entry.path().string(), ec);
    }
    for (const std::string& name : scenarios) {
        const fs::path folder = plan.dir / name;
        if (!fs::is_directory(folder, ec)) continue;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (ensemble_output(entry.path().filename().string()) && !fs::remove(entry.path(), ec))
                fail("cannot remove " + entry.path().string(), ec);
        }
        if (fs::remove_all(folder / "input", ec) == static_cast<std::uintmax_t>(-1))
            fail("cannot remove " + (folder / "input").string(), ec);
        if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
    }
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Fatal("cannot write " + path.string() + "\n");
}

}  // namespace

void prepare_folder(const EnsemblePlan& plan, bool force) {
    const fs::path& dir = plan.dir;
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st)) throw Fatal(dir.string() + " exists and is not a folder\n");
        if (!fs::is_empty(dir, ec)) {
            if (!force)
                throw Fatal("the folder " + dir.string() +
                            " already holds files; give another --out, or --force to replace "
                            "the ensemble in it\n");
            if (!fs::exists(dir / "seeds.csv", ec) && !fs::exists(dir / "version.txt", ec))
                throw Fatal("the folder " + dir.string() +
                            " is not an ensemble folder (it has no seeds.csv); --force "
                            "replaces only an ensemble\n");
            clear_ensemble(plan);
        }
    }
    for (const ScenarioPlan& s : plan.scenarios) {
        const fs::path input = dir / s.name / "input";
        fs::create_directories(input, ec);
        if (ec) fail("cannot create the folder " + input.string(), ec);
        // The bytes the plan read and parsed, under the files' own names; a
        // name taken by an earlier file of the same scenario gets the file's
        // place in front.
        static const char* const kRole[] = {"run_control_", "parameters_", "drugs_"};
        std::set<std::string> taken;
        for (std::size_t f = 0; f < s.inputs.size(); ++f) {
            std::string name = fs::path(s.inputs[f].path).filename().string();
            if (!taken.insert(name).second) taken.insert(name = kRole[f % 3] + name);
            write_bytes(input / name, s.inputs[f].bytes);
        }
    }
    write_bytes(dir / "version.txt", std::string("kesmodel ") + kVersion + "\n");
    write_seeds_csv(dir, plan.list());
}

}  // namespace kes
