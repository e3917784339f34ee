/*
 * Creates a uniquely named directory under the system's temporary path for one test and deletes it
 * when the object goes out of scope. Named reads and writes inside it go through the two free
 * functions, which move whole files as raw bytes.
 */
#pragma once
// A scratch directory for a test, removed with its files at the end.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kes::test {

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
        // path_ can take the name only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "kes-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch directory");
        path_ = tmpl;
    }
    ~ScratchDir() {
        // With an error code, a failed removal does not throw, which in a destructor would end the
        // test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the directory while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::filesystem::path operator/(const std::string& name) const {
        return std::filesystem::path(path_) / name;
    }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    std::string path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void ScratchDir::write(const std::string& name, const std::string& text) const {
    write_file(file(name), text);
}
inline std::string ScratchDir::read(const std::string& name) const { return read_file(file(name)); }

}  // namespace kes::test
