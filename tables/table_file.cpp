#include "tables/table_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/fatal.h"

namespace kes {
namespace {

// Opens a new file beside `path` under a name no other table of this or any
// other process uses; created with mode 0666 less the umask, like any file.
std::FILE* open_temporary(const std::string& path, std::string& temp_path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path =
            path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (file == nullptr) {
            close(fd);
            std::remove(temp_path.c_str());
        }
        return file;
    }
    return nullptr;
}

}  // namespace

TableFile::TableFile(std::string path) : path_(std::move(path)) {
    file_ = open_temporary(path_, temp_path_);
    if (file_ == nullptr) throw Fatal("cannot create the table file " + path_ + "\n");
    buffer_.reserve(kChunk + (kChunk >> 2));
}

TableFile::~TableFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        std::remove(temp_path_.c_str());
    }
}

void TableFile::flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        fail();
    buffer_.clear();
}

void TableFile::fail() {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temp_path_.c_str());
    throw Fatal("cannot write the table file " + path_ + "\n");
}

void TableFile::commit() {
    flush();
    const bool write_failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (write_failed || closed != 0 || std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        std::remove(temp_path_.c_str());
        throw Fatal("cannot write the table file " + path_ + "\n");
    }
}

}  // namespace kes
