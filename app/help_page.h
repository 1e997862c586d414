// Where the help page of a language lies and how the browser is asked to show it. Pure apart
// from the file-system test; any thread.
#pragma once

#include <QUrl>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

// The local help page named by a help target does not exist. The message is German, as the
// program's fixed diagnostics are, and names the resolved path.
class HelpFileMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HelpTarget {
    QUrl url;           // what the browser is asked to open
    std::string shown;  // what an error box names: the web address, or the resolved file path
};

// A target beginning with "http://" or "https://" (any letter case) is a web address. Anything
// else is a file path, relative ones taken from base; it is made absolute with symbolic links
// resolved, and must be a regular file (else HelpFileMissing).
HelpTarget resolve_help_target(std::string_view target, const std::filesystem::path& base);

}  // namespace orv
