#pragma once
// A crude output file opened for the tables: its header read at once, its
// survey records read in turn or one by its number. Every kind of damage is
// a Fatal naming the file, so that no table is made from part of a file.
#include <cstdio>
#include <string>

#include "format/kof_format.h"

namespace kes {

class CrudeFile {
public:
    // Opens the file, checks it whole (format/kof_check.h) and reads its
    // header; throws Fatal when the file cannot be opened or is not sound.
    // `checked`: the file was checked whole before (by an earlier CrudeFile
    // of the same run of the tables), and only its header is read.
    explicit CrudeFile(std::string path, bool checked = false);
    ~CrudeFile();
    CrudeFile(const CrudeFile&) = delete;
    CrudeFile& operator=(const CrudeFile&) = delete;

    const CrudeHeader& header() const { return header_; }
    const std::string& path() const { return path_; }

    // The next survey record; false at the end of the file. Throws Fatal on
    // an incomplete record or a read error.
    bool next(SurveyRecord& record);

    // Survey record number k (from 0); throws Fatal when the file has none.
    void read(std::size_t k, SurveyRecord& record);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    CrudeHeader header_;
};

}  // namespace kes
