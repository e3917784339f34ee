/*
 * Opens a crude output file, validates it and hands out its survey records, either one after
 * another or by index. Construction leaves the file just after the header, so sequential reading
 * starts at record 0. Both ways of reading share one file position, and failures surface as Fatal
 * with the path in the message.
 */
#include "tables/kof_reading.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "format/kof_check.h"
#include "system/fatal.h"

namespace kes {

CrudeFile::CrudeFile(std::string path, bool checked) : path_(std::move(path)) {
    // Only a regular file can be a crude output file: a device such as
    // /dev/zero would give a table without end.
    struct stat info {};
    // A failing stat is passed over here, since the fopen below then reports the reason.
    if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw Fatal("cannot read the crude output file " + path_ + ": it is not a regular file\n");
    errno = 0;
    file_ = std::fopen(path_.c_str(), "rb");
    if (file_ == nullptr)
        throw Fatal("cannot open the crude output file " + path_ + ": " +
                    (errno != 0 ? std::strerror(errno) : "it cannot be opened") + "\n");
    // The whole file is checked before any row is made from it.
    const CrudeCheckResult check = checked ? CrudeCheckResult{} : check_crude_file(file_);
    std::string problem;
    if (std::ferror(file_) != 0)
        problem = "cannot read the crude output file " + path_ + "\n";
    else if (check.status != CrudeCheck::whole_file)
        problem = "file " + path_ + " " + check.problem + "\n";
    else if (std::fseek(file_, 0, SEEK_SET) != 0 || read_header(file_, header_) != ReadStatus::ok)
        problem = "cannot read the crude output file " + path_ + "\n";
    if (problem.empty()) return;
    // The destructor does not run when a constructor throws, so the file is closed by hand.
    std::fclose(file_);
    file_ = nullptr;
    throw Fatal(problem);
}

CrudeFile::~CrudeFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CrudeFile::next(SurveyRecord& record) {
    const ReadStatus st = read_record(file_, header_, record);
    // Tested before the status, so that a read error is not taken for the end of the file.
    if (std::ferror(file_) != 0) throw Fatal("cannot read the crude output file " + path_ + "\n");
    if (st == ReadStatus::ok) return true;
    if (st == ReadStatus::end) return false;
    throw Fatal("file " + path_ + " ends in an incomplete survey record\n");
}

void CrudeFile::read(std::size_t k, SurveyRecord& record) {
    const int n = header_.n_age_classes;
    const int m = header_.n_mf_classes;
    // Records have a fixed size, so k = 2 skips the header and two records. Seeking past the end
    // can succeed; `next` returning false then reveals the absent record.
    const auto offset = header_size(n, m) + k * record_size(n, m);
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 || !next(record))
        throw Fatal("file " + path_ + " has no survey record " + std::to_string(k + 1) + "\n");
}

}  // namespace kes
