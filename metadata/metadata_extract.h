// A photo's metadata blocks, taken out of its file before Exiv2 reads them, with limits on what
// Exiv2 is given.
//
// Exiv2 0.27 reads XMP in time that grows with the number of properties under one parent times
// the nodes below them (seconds for a few hundred kB, minutes for a few MB), holds every
// metadata chunk whole in memory, and its PNG reader inflates a profile before knowing its size.
// So the JPEG segments, PNG chunks or WebP chunks that carry metadata are walked here first (their
// headers only, not the pixel data) and copied, within the limits below, into a small file of the
// photo's own format that holds nothing else; Exiv2 reads that copy. Compressed PNG texts are
// copied inflated, so Exiv2 never inflates one. What is beyond a limit is left out with a note,
// and the rest is still copied. The limits are far above what cameras and photo editors write:
// a Lightroom XMP of several hundred kB has a few tens of thousands of nodes and at most several
// hundred properties under one parent.
//
// Pure functions of their input; any thread.
#pragma once

#include <QIODevice>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

// XMP, over every packet of the photo that Exiv2 would parse (the XMP and any packet in its Exif):
inline constexpr std::uint64_t XMP_MAX_BYTES = 2 << 20;
// elements and attributes that become properties, struct fields or array items;
inline constexpr std::uint64_t XMP_MAX_NODES = 30000;
// name comparisons: the toolkit finds every node by its path from the top, comparing the name at
// each step with all the properties (or fields) side by side there, so each parent costs the
// number of its properties times the nodes below it (4472 properties under one parent alone);
inline constexpr std::uint64_t XMP_MAX_LOOKUPS = 20000000;
// distinct namespaces (Exiv2 keeps each one it sees for the rest of the process and looks
// through them for every property);
inline constexpr std::uint64_t XMP_MAX_NAMESPACES = 100;
// the lengths of the names on the way to each node, added up (the paths Exiv2 builds).
inline constexpr std::uint64_t XMP_MAX_PATH_BYTES = 16 << 20;
// An ICC profile, unpacked.
inline constexpr std::uint64_t PROFILE_MAX_BYTES = 16 << 20;
// Captions (below), unpacked, together.
inline constexpr std::uint64_t CAPTIONS_MAX_BYTES = 1 << 20;
// Exif and IPTC blocks (a JPEG segment holds at most 64 kB; cameras write Exif there).
inline constexpr std::uint64_t EXIF_MAX_BYTES = 1 << 20;
inline constexpr std::uint64_t IPTC_MAX_BYTES = 1 << 20;

// The shape of an XMP packet as the limits above see it, counted in one pass without parsing
// the XML: a packet the pass cannot follow (not UTF-8, say) counts every '<' and '=' from there
// on as a property under one parent, so that the count never falls short of what Exiv2 meets.
struct XmpShape {
    std::uint64_t bytes = 0;
    std::uint64_t nodes = 0;
    std::uint64_t widest = 0;   // the most properties under one parent
    std::uint64_t lookups = 0;  // the sum, over parents, of their properties times the nodes below
    std::uint64_t namespaces = 0;
    std::uint64_t path_bytes = 0;

    XmpShape& operator+=(const XmpShape& other);
    // Why a photo whose packets add up to this shape has its XMP left out; empty within the limits.
    std::string beyond_limits() const;
};

XmpShape xmp_shape(std::string_view packet);

// A caption outside the metadata blocks: a PNG photo's text chunk with a keyword that describes
// the photo (Title, Author, Description, Copyright, Comment), or a JPEG photo's comment (keyword
// "Comment"). Exiv2 leaves these out.
struct Caption {
    std::string keyword;
    std::string text;    // UTF-8, without the trailing zeros some programs add
    std::string stored;  // as the photo holds it: the whole PNG chunk, or the comment's bytes
};

struct MetadataExtract {
    // A JPEG, PNG or WebP file with the photo's metadata and nothing else; empty when the photo
    // has none or is in another format.
    std::string file;
    // What was left out and why, one item per block ("the XMP of photo.png is left out: ..."),
    // separated by "; "; empty when nothing was.
    std::string left_out;
    // A JPEG photo's colour profile, put together from its segments, which file leaves out (Exiv2
    // would stop at a damaged one and lose the IPTC with it); empty when there is none.
    std::string jpeg_profile;
    // A JPEG photo's Extended XMP (its XMP beyond one segment), put together and checked against
    // the GUID its main packet names; held to the limits above with the rest of its XMP. Empty
    // when there is none, or it was left out (with a note).
    std::string extended_xmp;
    // file's format ("png", "jpeg", "webp") and blocks in file order, each with its kind ("Exif",
    // "XMP", "IPTC", "colour profile"; empty for the container's own, which every copy needs), so
    // that a kind Exiv2 cannot read can be read, or left out, on its own (copy_with).
    std::string format;
    std::vector<std::pair<std::string, std::string>> blocks;
    // The photo's captions in file order, within CAPTIONS_MAX_BYTES (beyond it, left out with a
    // note); a JPEG's first comment only, the one other programs read.
    std::vector<Caption> captions;
    // A TIFF photo whose XMP is within the limits: Exiv2 reads the photo itself, whose
    // directories hold the metadata (beyond the limits, all of it is left out).
    bool read_photo_itself = false;
};

// Walks the photo read through device (open, seekable) and copies its metadata as described
// above (for a TIFF photo, only checks its XMP); shown names the photo in the notes. Reads at most the limits' worth of the file, however
// large it is. A damaged or cut-off container ends the walk: what was found before is kept.
// Throws std::runtime_error with the device's reason when the file cannot be read.
MetadataExtract extract_metadata(QIODevice& device, const std::string& shown);

// A file like extract.file with only the blocks of the kinds for which keep is true.
std::string copy_with(const MetadataExtract& extract, const std::function<bool(const std::string& kind)>& keep);

}  // namespace orv
