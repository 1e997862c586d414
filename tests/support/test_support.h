// Small helpers shared by the tests.
#pragma once

#include <filesystem>
#include <string>

namespace orv::test {

// A fresh folder removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Folder of generated fixtures (test models); set by CTest through ORV_TEST_DATA.
std::filesystem::path test_data_dir();

void write_file(const std::filesystem::path& file, const std::string& bytes);
std::string read_file(const std::filesystem::path& file);

}  // namespace orv::test
