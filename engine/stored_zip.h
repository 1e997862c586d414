// Reads a zip archive whose entries are stored, not compressed, as PyTorch writes its weight
// files: local headers may carry data descriptors (sizes 0), so names, sizes and CRCs come from
// the central directory; a zip64 end record may precede the ordinary one. Only what such an
// archive needs is accepted: no compression, no encryption, no spanning, entry names that are
// plain relative paths. Pure over the caller's bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv::zip {

inline constexpr std::size_t MAX_ENTRIES = 4096;   // a weight file has a few per tensor
inline constexpr std::size_t MAX_NAME_BYTES = 256;

struct Entry {
    std::string name;                    // relative, '/'-separated, no "..", no backslash
    std::span<const std::uint8_t> data;  // inside the archive's bytes
};

// The entries in central-directory order, each inside the file, before the central directory,
// with its local header's name equal to the central one, its bytes shared with no other entry and
// its CRC-32 checked. Names are unique.
// Throws ModelImportError naming the first fault ("the weight file's zip entry data/0 is damaged
// (CRC mismatch)").
std::vector<Entry> read_stored_zip(std::span<const std::uint8_t> bytes);

}  // namespace orv::zip
