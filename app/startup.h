// The program's start-up order, from the command line to the running event loop.
#pragma once

#include <memory>

namespace orv {

class DarodoZidoredIru;

// Creates the one application root from COMMAND_LINE_OPTIONS. In integrated mode it is hidden,
// 1 x 1 pixel, far off-screen and transparent from the moment it exists. A failure before the
// root's staged start-up reaches the caller.
std::unique_ptr<DarodoZidoredIru> _create_application_root_hidden();

// Runs the program: parses the command line (help and bad values end the process here), shows
// the splash while ONNX Runtime and the picture formats load, fixes the folders, loads and checks
// the language catalogs, installs the translating layer, creates the root and runs the event
// loop. The program normally ends inside _close_application; the result is the exit status for
// the rare way back.
int run_program(int argc, char** argv);

}  // namespace orv
