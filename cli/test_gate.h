// Built only into orv-upscale-gated, the copy of the tool that its tests drive: when the
// environment names a FIFO in ORV_TEST_GATE, every complete file the tool is about to put in
// place waits there. The tool says "gate: <temporary file>" on standard error and goes on once
// the test writes a byte into the FIFO, so that a test can send a signal, start a rival process
// or kill the tool at exactly that moment, without depending on how fast anything runs.
#pragma once

#include "core/safe_files.h"

#include <memory>

namespace orv::cli {

class TestGate {
public:
    TestGate();
    ~TestGate();

private:
    std::unique_ptr<ScopedFileCalls> calls_;
};

}  // namespace orv::cli
