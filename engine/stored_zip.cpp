/*
 * Reads the entries of a zip archive held in memory and refuses, with ModelImportError, any
 * archive it does not accept. read_directory locates the end record, and a zip64 end record when a
 * locator precedes it, to find the central directory. read_stored_zip then walks that directory,
 * checking each name, method, size and local header, rejects entries whose bytes overlap, and
 * finally compares each entry's CRC-32. Every field is read through Reader, which refuses any
 * position lying past the buffer, so a bad offset ends in an error rather than a read outside it.
 */
#include "engine/stored_zip.h"

#include "engine/model_import.h"
#include "engine/pytorch_pickle.h"

#include <zlib.h>

#include <algorithm>
#include <set>

namespace orv::zip {
namespace {

// Record signatures and fixed record sizes of the zip format; MAX_COMMENT bounds how far before
// the end the end record can sit.
constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER = 0x02014b50;
constexpr std::uint32_t END_RECORD = 0x06054b50;
constexpr std::uint32_t ZIP64_END_RECORD = 0x06064b50;
constexpr std::uint32_t ZIP64_END_LOCATOR = 0x07064b50;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t ZIP64_END_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;
constexpr std::size_t MAX_COMMENT = 0xffff;

[[noreturn]] void refuse(const std::string& reason) { throw ModelImportError("the weight file " + reason); }

// Little-endian fields at checked positions of the archive.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Written as a subtraction so that offset + count cannot wrap around for huge 64-bit values.
    bool fits(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    std::uint64_t le(std::uint64_t offset, std::size_t count) const {
        if (!fits(offset, count)) refuse("is a damaged zip archive (a record lies past its end)");
        std::uint64_t value = 0;
        // Bytes are folded from the last to the first, so the first byte ends up lowest:
        // little-endian.
        for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes_[offset + i];
        return value;
    }
    std::uint16_t u16(std::uint64_t offset) const { return std::uint16_t(le(offset, 2)); }
    std::uint32_t u32(std::uint64_t offset) const { return std::uint32_t(le(offset, 4)); }
    std::uint64_t u64(std::uint64_t offset) const { return le(offset, 8); }
    std::span<const std::uint8_t> span(std::uint64_t offset, std::uint64_t count) const {
        if (!fits(offset, count)) refuse("is a damaged zip archive (an entry lies past its end)");
        return bytes_.subspan(offset, count);
    }
    std::string text(std::uint64_t offset, std::uint64_t count) const {
        const auto part = span(offset, count);
        return std::string(reinterpret_cast<const char*>(part.data()), part.size());
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

// Where the central directory is and how many entries it holds.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    std::uint64_t end = 0;  // where the records after the directory begin
};

// The end record is the last 22 bytes but a comment; its comment length must reach the file's end
// exactly, which tells it from the same four bytes inside data.
std::uint64_t find_end_record(const Reader& in) {
    if (in.size() < END_RECORD_SIZE) refuse("is not a complete zip archive (no end record)");
    const std::uint64_t last = in.size() - END_RECORD_SIZE;
    // The search covers at most the last 22 + 65535 bytes.
    const std::uint64_t first = last > MAX_COMMENT ? last - MAX_COMMENT : 0;
    // Scans backwards from the last possible position, so the matching record nearest the end
    // wins.
    for (std::uint64_t at = last + 1; at-- > first;)
        if (in.u32(at) == END_RECORD && at + END_RECORD_SIZE + in.u16(at + 20) == in.size()) return at;
    refuse("is not a complete zip archive (no end record)");
}

Directory read_directory(const Reader& in) {
    const std::uint64_t end = find_end_record(in);
    // Both disk numbers must be zero and this disk's entry count must equal the total: a
    // single-part archive.
    if (in.u16(end + 4) != 0 || in.u16(end + 6) != 0 || in.u16(end + 8) != in.u16(end + 10))
        refuse("is a zip archive spread over several disks");
    // Directory offset at +16, size at +12 and total entries at +10; end is the end record itself.
    Directory dir{in.u32(end + 16), in.u32(end + 12), in.u16(end + 10), end};
    // A zip64 end record, found through the locator just before the ordinary one, holds the full values.
    if (end >= ZIP64_END_LOCATOR_SIZE && in.u32(end - ZIP64_END_LOCATOR_SIZE) == ZIP64_END_LOCATOR) {
        const std::uint64_t locator = end - ZIP64_END_LOCATOR_SIZE;
        const std::uint64_t record = in.u64(locator + 8);
        // The locator names the disk holding the zip64 record and the total disk count; anything
        // but disk 0 of one disk is refused.
        if (in.u32(locator + 4) != 0 || in.u32(locator + 16) > 1) refuse("is a zip archive spread over several disks");
        // The zip64 record must start before the locator, with room for its 56 fixed bytes.
        if (record > locator || locator - record < ZIP64_END_RECORD_SIZE || in.u32(record) != ZIP64_END_RECORD)
            refuse("is a damaged zip archive (bad zip64 end record)");
        if (in.u32(record + 16) != 0 || in.u32(record + 20) != 0 || in.u64(record + 24) != in.u64(record + 32))
            refuse("is a zip archive spread over several disks");
        // Here end becomes the zip64 record, so the directory must end before it.
        dir = Directory{in.u64(record + 48), in.u64(record + 40), in.u64(record + 32), record};
    }
    if (dir.entries > MAX_ENTRIES) refuse("has more than " + std::to_string(MAX_ENTRIES) + " zip entries");
    // The directory must lie wholly before dir.end, tested without an addition that could
    // overflow.
    if (dir.offset > dir.end || dir.size > dir.end - dir.offset)
        refuse("is a damaged zip archive (its directory lies outside the file)");
    return dir;
}

// A plain relative path: no absolute path, drive, backslash, "..", "." or empty part, no control bytes.
void check_name(const std::string& name) {
    const std::string shown = "zip entry \"" + pickle::printable(name) + "\"";
    if (name.empty() || name.size() > MAX_NAME_BYTES) refuse("has a " + shown + " of unusable length");
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == ':') refuse("has a " + shown + " with a forbidden character");
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A leading, trailing or doubled slash yields an empty part: "/a", "a/" and "a//b" are
        // refused, while "archive/data/0" passes.
        if (part.empty() || part == "." || part == "..") refuse("has a " + shown + " that is not a plain relative path");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
}

// Sizes and offset that do not fit 32 bits are in the zip64 extra field, in this order.
void apply_zip64_extra(const Reader& in, std::uint64_t extra, std::uint64_t extra_size, std::uint64_t& size,
                       std::uint64_t& compressed, std::uint64_t& local) {
    // Walks header-id and length pairs; a pair whose data runs past the extra field is refused.
    for (std::uint64_t at = extra; at + 4 <= extra + extra_size;) {
        const std::uint16_t id = in.u16(at);
        const std::uint16_t length = in.u16(at + 2);
        if (at + 4 + length > extra + extra_size) refuse("is a damaged zip archive (bad extra field)");
        if (id == ZIP64_EXTRA) {
            std::uint64_t field = at + 4;
            for (std::uint64_t* value : {&size, &compressed, &local}) {
                // Only fields holding the 0xffffffff marker are read, each taking the next 8
                // bytes: when only the offset overflowed, the first 8 bytes are the offset.
                if (*value != 0xffffffffu) continue;
                if (field + 8 > at + 4 + length) refuse("is a damaged zip archive (bad zip64 field)");
                *value = in.u64(field);
                field += 8;
            }
        }
        at += 4 + length;
    }
}

}  // namespace

std::vector<Entry> read_stored_zip(std::span<const std::uint8_t> bytes) {
    const Reader in(bytes);
    const Directory dir = read_directory(in);
    struct Found {
        Entry entry;
        std::uint64_t local = 0;  // where its local header starts
        std::uint32_t crc = 0;
    };
    std::vector<Found> found;
    std::set<std::string> names;
    std::uint64_t at = dir.offset;
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        if (at + CENTRAL_HEADER_SIZE > dir.offset + dir.size || in.u32(at) != CENTRAL_HEADER)
            refuse("is a damaged zip archive (bad directory entry)");
        const std::uint16_t flags = in.u16(at + 8);
        const std::uint16_t method = in.u16(at + 10);
        const std::uint32_t crc = in.u32(at + 16);
        std::uint64_t compressed = in.u32(at + 20);
        std::uint64_t size = in.u32(at + 24);
        const std::uint16_t name_size = in.u16(at + 28);
        const std::uint16_t extra_size = in.u16(at + 30);
        const std::uint16_t comment_size = in.u16(at + 32);
        std::uint64_t local = in.u32(at + 42);
        // next is computed before the name is read, so the whole record (name, extra and comment)
        // is checked against the directory's end first.
        const std::uint64_t next = at + CENTRAL_HEADER_SIZE + name_size + extra_size + comment_size;
        if (next > dir.offset + dir.size) refuse("is a damaged zip archive (bad directory entry)");
        const std::string name = in.text(at + CENTRAL_HEADER_SIZE, name_size);
        check_name(name);
        const std::string shown = "zip entry " + pickle::printable(name);
        // Runs before the size and local header checks below, which need the 64-bit values.
        apply_zip64_extra(in, at + CENTRAL_HEADER_SIZE + name_size, extra_size, size, compressed, local);
        if (flags & 0x1) refuse("has an encrypted " + shown);
        if (method != 0) refuse("has a compressed " + shown + " (method " + std::to_string(method) + "); PyTorch stores its entries");
        // Since only stored entries pass, the compressed and plain sizes must agree.
        if (compressed != size) refuse("has a damaged " + shown + " (two different sizes)");
        if (!names.insert(name).second) refuse("has two zip entries named " + pickle::printable(name));

        // The local header repeats the name; its sizes may be 0 (a data descriptor follows the data).
        if (!in.fits(local, LOCAL_HEADER_SIZE) || in.u32(local) != LOCAL_HEADER || in.u16(local + 8) != method ||
            in.text(local + LOCAL_HEADER_SIZE, in.u16(local + 26)) != name)
            refuse("has a damaged " + shown + " (its local header does not match)");
        // The local header's own name and extra lengths place the data; its extra length may
        // differ from the directory's.
        const std::uint64_t data = local + LOCAL_HEADER_SIZE + in.u16(local + 26) + in.u16(local + 28);
        // Every entry's data must end before the central directory begins.
        if (data > dir.offset || size > dir.offset - data) refuse("has a " + shown + " that runs past its data");
        found.push_back(Found{Entry{name, in.span(data, size)}, local, crc});
        at = next;
    }

    // Each entry has bytes of its own, as a writer lays them out one after the other. Entries that
    // share bytes would make checking them cost more than the file's size, many times over.
    std::vector<const Found*> by_place;
    for (const Found& f : found) by_place.push_back(&f);
    // Sorted by local header position, each entry's data must end at or before the next entry's
    // local header.
    std::sort(by_place.begin(), by_place.end(), [](const Found* a, const Found* b) { return a->local < b->local; });
    for (std::size_t i = 1; i < by_place.size(); ++i) {
        const Found& before = *by_place[i - 1];
        const auto end = std::uint64_t(before.entry.data.data() - bytes.data()) + before.entry.data.size();
        if (end > by_place[i]->local)
            refuse("has zip entries " + pickle::printable(before.entry.name) + " and " +
                   pickle::printable(by_place[i]->entry.name) + " that overlap");
    }

    std::vector<Entry> entries;
    for (const Found& f : found) {
        // zlib's CRC-32 over each entry's bytes runs last, so the overlap check has already
        // bounded the total work to the file's size.
        if (crc32_z(0, f.entry.data.data(), f.entry.data.size()) != f.crc)
            refuse("has a damaged zip entry " + pickle::printable(f.entry.name) + " (CRC mismatch)");
        entries.push_back(f.entry);
    }
    // Entries come out in central directory order, not in the order of their data.
    return entries;
}

}  // namespace orv::zip
