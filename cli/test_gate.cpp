/*
 * When ORV_TEST_GATE names a FIFO, installs file calls whose two renames first print the temporary
 * file's path and block on that FIFO; the installation lasts as long as the TestGate holds its
 * ScopedFileCalls.
 */
#include "cli/test_gate.h"

#include "core/paths.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orv::cli {

namespace {

void wait_at_gate(const char* fifo, const std::filesystem::path& temporary) {
    std::fprintf(stderr, "orv-upscale: gate: %s\n", path_to_utf8(temporary).c_str());
    std::fflush(stderr);
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);  // waits for the test to open it for writing
    char byte = 0;
    if (fd >= 0) {
        // Loops only on read errors such as an interrupting signal; one byte or end of file lets
        // the rename go on, and a failed open skips waiting.
        while (::read(fd, &byte, 1) < 0) {
        }
        ::close(fd);
    }
}

}  // namespace

TestGate::TestGate() {
    const char* fifo = std::getenv("ORV_TEST_GATE");
    if (!fifo || !*fifo) return;
    const std::string gate = fifo;
    FileCalls calls = system_file_calls();
    const auto gated = [gate](auto real) {
        return [gate, real](const std::filesystem::path& from, const std::filesystem::path& to) {
            wait_at_gate(gate.c_str(), from);
            return real(from, to);
        };
    };
    calls.rename = gated(system_file_calls().rename);
    calls.rename_new = gated(system_file_calls().rename_new);
    calls_ = std::make_unique<ScopedFileCalls>(std::move(calls));
}

TestGate::~TestGate() = default;

}  // namespace orv::cli
