/*
 * Runs one site from its folder: calibration first, then the projection that draws on the
 * calibration's folder, then the tables. The same overrides, seed and file copies from the site's
 * record go into both runs, so that they describe the same site. An exception on the way becomes a
 * failed outcome rather than leaving run_site, and the status is written for success and failure
 * alike.
 */
#include "sites/site_run.h"

#include <cstdio>
#include <cstdlib>

#include "calibration/calibration.h"
#include "calibration/projection.h"
#include "sites/sites_plan.h"
#include "system/fatal.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// What a function prints on a FILE, kept as text (a failed draw's message).
class CapturedMessages {
public:
    CapturedMessages() : file_(::open_memstream(&data_, &size_)) {}
    // Closing comes before freeing, because fclose may still write to the buffer, which
    // open_memstream leaves to its user to free.
    ~CapturedMessages() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(data_);
    }
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;
    // Without a memory stream the messages go to standard output, and text() has nothing to
    // return.
    std::FILE* file() const { return file_ != nullptr ? file_ : stdout; }
    std::string text() {
        if (file_ == nullptr) return "";
        // data_ and size_ are up to date only after a flush or a close.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    // data_ and size_ must stay declared before file_: members are initialised in this order, and
    // their initial values would otherwise overwrite what open_memstream stored in them.
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_ = nullptr;
};

}  // namespace

SiteOutcome run_site(const SitesMarker& marker, const std::string& id,
                     const SiteRunSettings& settings, std::FILE* messages, std::FILE* progress) {
    SiteOutcome outcome;
    outcome.id = id;
    std::FILE* shown = settings.quiet ? nullptr : progress;
    try {
        // Comes before the steps that can fail, so that a failed site is not left with the tables
        // of an earlier run.
        remove_site_tables(marker, id);
        const SiteRecord record = read_site_record(marker, id);
        outcome.seed = record.seed;
        const fs::path site = marker.site_dir(id);
        const fs::path input = site / "input";
        NamedFileCopies copies;
        copies.parameter_file = (input / record.parameter_name).string();
        copies.drug_file = (input / record.drug_name).string();

        CalibrationRequest request;
        request.control_file = (input / kHistoryFile).string();
        request.overrides = record.overrides;
        request.copies = copies;
        request.data_file = (input / kDataFile).string();
        request.prior_file = (input / kPriorFile).string();
        request.settings.particles = marker.particles;
        request.settings.target_ess = marker.target_ess;
        request.settings.budget = marker.budget;
        request.settings.seed = record.seed;
        request.settings.jobs = settings.jobs;
        request.out = (site / "calibration").string();
        request.force = true;
        if (shown != nullptr) {
            std::fprintf(shown, "site %s: calibrating\n", id.c_str());
            std::fflush(shown);
        }
        const Calibration c = run_calibration(request, shown);
        // The figures are those of the last round. They are taken before the projection starts, so
        // a site whose projection fails still reports them in its outcome.
        outcome.particles = c.rounds.back().total;
        outcome.ess = c.rounds.back().ess;
        outcome.log_evidence = c.rounds.back().log_evidence;

        EnsembleOptions projection;
        for (const std::string& s : marker.scenarios)
            projection.runs.push_back((input / (s + ".kif")).string());
        projection.draws = marker.draws;
        projection.base_seed = record.seed;
        projection.jobs = settings.jobs;
        projection.out = (site / "projection").string();
        projection.force = true;
        projection.quiet = settings.quiet;
        projection.progress = settings.progress;
        projection.overrides = record.overrides;
        projection.named_copies = copies;
        // What the site's tables are made of, compressed: a site's summary of
        // some 40 surveys and four scenarios is tens of megabytes as text.
        projection.tables = choose_tables("summary.gz,ntdmc.gz");
        CapturedMessages failures;
        const int status =
            run_projection(projection, site / "calibration", failures.file(), progress);
        // The projection reports failure by its status; throwing here sends it down the same path
        // as an exception, with the captured messages as the reason.
        if (status != 0) throw Fatal("the projection failed: " + failures.text());
        write_site_tables(marker, outcome);
        outcome.done = true;
    } catch (...) {
        outcome.done = false;
        outcome.reason = failure_message("");
        std::fprintf(messages, "site %s failed: %s", id.c_str(), outcome.reason.c_str());
        if (outcome.reason.empty() || outcome.reason.back() != '\n') std::fputc('\n', messages);
        std::fflush(messages);
    }
    // Has a try of its own, since it must also run after a failure above. A site whose status
    // cannot be written counts as not done, even if its tables were written.
    try {
        write_site_status(marker, outcome);
    } catch (...) {
        std::fputs(failure_message("").c_str(), messages);
        std::fflush(messages);
        outcome.done = false;
    }
    if (shown != nullptr && outcome.done) {
        std::fprintf(shown, "site %s: done\n", id.c_str());
        std::fflush(shown);
    }
    return outcome;
}

}  // namespace kes
