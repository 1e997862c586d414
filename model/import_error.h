// What the weight file readers (stored_zip, pytorch_pickle, pytorch_weights, compact_network) throw
// when a file cannot become the model, how they name what they found in it, and the size they take
// at most. The lowest file of the model import: it uses nothing else of it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

// Why a weight file cannot become the model. what() is one line a user can read, naming the
// reason, e.g. "the weight file calls os.system, which is not a tensor".
class ModelImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Larger files are refused before anything is read (the published network's file is about 5 MB).
inline constexpr std::size_t MAX_PYTORCH_WEIGHTS_BYTES = 64u << 20;

// A name from the file, fit for a one-line message: printable ASCII, at most 60 characters.
std::string printable(std::string_view name);

}  // namespace orv
