/*
 * Provides the shared test helpers: unique temporary folders, the fixture folder, and whole-file
 * reads and writes that throw std::runtime_error on failure. Each folder name joins a steady-clock
 * stamp with a process-wide counter, so two folders made in the same tick still differ.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() /
            ("orv-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the owner full rights on the top folder in case a test made it read-only. The
    // error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path test_data_dir() {
    // If ORV_TEST_DATA is set but empty, the default folder beside the working directory is used.
    if (const char* dir = std::getenv("ORV_TEST_DATA"); dir && *dir) return dir;
    return fs::current_path() / ".." / "test-data";
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace orv::test
