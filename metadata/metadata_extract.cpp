#include "metadata/metadata_extract.h"

#include "core/byte_order.h"
#include "metadata/png_chunk.h"

#include <QCryptographicHash>
#include <QString>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace orv {

namespace {

// ---- Counting ------------------------------------------------------------------------------------


// Sizes in notes, in bytes: a size just above a limit must not read as the limit.
std::string bytes_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

void append(std::string& list, const std::string& item) {
    if (item.empty()) return;
    if (!list.empty()) list += "; ";
    list += item;
}

// ---- XMP's shape -----------------------------------------------------------------------------------
// XMP's RDF, as the toolkit builds its tree from it: rdf:RDF and rdf:Description only group
// properties (all descriptions add to one set of top-level properties; the toolkit splits them by
// namespace, which is not done here, so the count can only be larger); rdf:Bag, Seq and Alt hold
// items (rdf:li), which are found by their index; every other element, and every attribute outside
// the xmlns, rdf and xml names, is a property whose own attributes and children are its fields.
// Any other prefix for these names counts as a property, which again only makes the count larger.
// The toolkit and Exiv2 find each node by its path, comparing names with every property side by
// side at each step: a parent costs its properties times the nodes below it.

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

class XmpCounter {
public:
    explicit XmpCounter(std::string_view xml) : xml_(xml) {
        shape_.bytes = xml.size();
        open_parent();  // the top-level properties
    }

    XmpShape count() {
        std::size_t at = 0;
        while ((at = xml_.find('<', at)) != std::string_view::npos) {
            const std::optional<std::size_t> next = markup(at);
            if (!next) {
                count_the_rest_crudely(at);
                break;
            }
            at = *next;
        }
        while (!parents_.empty()) close_parent();
        shape_.namespaces = namespaces_.size();
        return shape_;
    }

private:
    struct Element {
        bool owns_parent;   // a property or item, whose fields are counted apart
        bool holds_items;   // rdf:Bag, Seq or Alt
        std::uint64_t path;  // the length of the path to its fields
    };

    // The position after the markup at at, or none where the text cannot be followed.
    std::optional<std::size_t> markup(std::size_t at) {
        const std::string_view rest = xml_.substr(at);
        if (starts_with(rest, "<!--")) return after(at, "-->");
        if (starts_with(rest, "<![CDATA[")) return after(at, "]]>");
        if (starts_with(rest, "<?")) return after(at, "?>");
        if (starts_with(rest, "<!")) return after(at, ">");
        if (starts_with(rest, "</")) {
            if (!open_.empty()) {
                if (open_.back().owns_parent) close_parent();
                open_.pop_back();
            }
            return after(at, ">");
        }
        return start_tag(at + 1);
    }

    std::optional<std::size_t> after(std::size_t at, std::string_view end) const {
        const std::size_t found = xml_.find(end, at + 1);
        if (found == std::string_view::npos) return std::nullopt;
        return found + end.size();
    }

    std::optional<std::size_t> start_tag(std::size_t at) {
        const std::string_view name = name_at(at, "/>");
        if (name.empty()) return std::nullopt;
        at += name.size();
        const Element parent = open_.empty() ? Element{false, false, 0} : open_.back();
        Element element{false, false, parent.path};
        if (name == "rdf:Bag" || name == "rdf:Seq" || name == "rdf:Alt") {
            element.holds_items = true;
        } else if (name != "rdf:RDF" && name != "rdf:Description" && name != "x:xmpmeta" && name != "x:xapmeta") {
            add_node(parent.path + name.size(), !(parent.holds_items && name == "rdf:li"));
            open_parent();
            element.owns_parent = true;
            element.path = parent.path + name.size() + 1;
        }
        while (true) {
            while (at < xml_.size() && xml_space(xml_[at])) ++at;
            if (at >= xml_.size()) return std::nullopt;
            if (xml_[at] == '>') {
                open_.push_back(element);
                return at + 1;
            }
            if (xml_.substr(at, 2) == "/>") {
                if (element.owns_parent) close_parent();
                return at + 2;
            }
            const std::string_view attribute = name_at(at, "=/>");
            if (attribute.empty()) return std::nullopt;
            at += attribute.size();
            while (at < xml_.size() && xml_space(xml_[at])) ++at;
            if (at >= xml_.size() || xml_[at] != '=') return std::nullopt;
            ++at;
            while (at < xml_.size() && xml_space(xml_[at])) ++at;
            if (at >= xml_.size() || (xml_[at] != '"' && xml_[at] != '\'')) return std::nullopt;
            const std::size_t end = xml_.find(xml_[at], at + 1);
            if (end == std::string_view::npos) return std::nullopt;
            const std::string_view value = xml_.substr(at + 1, end - at - 1);
            at = end + 1;
            if (attribute == "xmlns" || starts_with(attribute, "xmlns:"))
                namespaces_.insert(value);
            else if (!starts_with(attribute, "rdf:") && !starts_with(attribute, "xml:"))
                add_node(element.path + attribute.size(), true);
        }
    }

    // The name at at: up to a space or one of the stop characters; empty where a control
    // character (as in UTF-16 text) shows that this is no name.
    std::string_view name_at(std::size_t at, std::string_view stops) const {
        std::size_t end = at;
        while (end < xml_.size() && !xml_space(xml_[end]) && stops.find(xml_[end]) == std::string_view::npos) {
            if (std::uint8_t(xml_[end]) < 0x20) return {};
            ++end;
        }
        return xml_.substr(at, end - at);
    }

    // A node in the innermost open parent; side_by_side unless it is an item of an array.
    void add_node(std::uint64_t path, bool side_by_side) {
        shape_.nodes = saturating_add(shape_.nodes, 1);
        shape_.path_bytes = saturating_add(shape_.path_bytes, path);
        if (side_by_side) ++parents_.back().properties;
    }

    void open_parent() { parents_.push_back({0, shape_.nodes}); }

    void close_parent() {
        const Parent parent = parents_.back();
        parents_.pop_back();
        shape_.widest = std::max(shape_.widest, parent.properties);
        shape_.lookups = saturating_add(shape_.lookups, saturating_multiply(parent.properties, shape_.nodes - parent.nodes_before));
    }

    // Text the pass cannot follow (another encoding, broken markup): every element and attribute
    // that the XML parser might still find there is taken as a property beside the others.
    void count_the_rest_crudely(std::size_t at) {
        const std::string_view rest = xml_.substr(at);
        const auto found = std::uint64_t(std::count(rest.begin(), rest.end(), '<') + std::count(rest.begin(), rest.end(), '='));
        shape_.nodes = saturating_add(shape_.nodes, found);
        parents_.back().properties = saturating_add(parents_.back().properties, found);
        shape_.path_bytes = saturating_add(shape_.path_bytes, rest.size());
    }

    std::string_view xml_;
    XmpShape shape_;
    std::vector<Element> open_;
    // Each open parent, innermost last: its properties so far, and the nodes counted before it.
    struct Parent {
        std::uint64_t properties, nodes_before;
    };
    std::vector<Parent> parents_;
    std::unordered_set<std::string_view> namespaces_;
};

// ---- Inflating ------------------------------------------------------------------------------------

enum class Inflated { whole, too_large, damaged };

// The zlib stream inflated into out, stopping as soon as it would exceed limit bytes.
Inflated inflate_bounded(std::string_view compressed, std::uint64_t limit, std::string& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return Inflated::damaged;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - stream.avail_out;
        if (out.size() + produced > limit) {
            inflateEnd(&stream);
            return Inflated::too_large;
        }
        out.append(buffer, produced);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the stream is cut off
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? Inflated::whole : Inflated::damaged;
}

// ---- Reading the file --------------------------------------------------------------------------------

class Source {
public:
    explicit Source(QIODevice& device) : device_(device), size_(device.size()) {}
    qint64 size() const { return size_; }

    // count bytes at pos, fewer where the file ends.
    std::string read(qint64 pos, qint64 count) {
        count = std::max<qint64>(0, std::min(count, size_ - pos));
        std::string bytes(std::size_t(count), '\0');
        if (count == 0) return bytes;
        if (!device_.seek(pos)) fail();
        qint64 done = 0;
        while (done < count) {
            const qint64 got = device_.read(bytes.data() + done, count - done);
            if (got < 0) fail();
            if (got == 0) break;
            done += got;
        }
        bytes.resize(std::size_t(done));
        return bytes;
    }

private:
    [[noreturn]] void fail() const { throw std::runtime_error(device_.errorString().toStdString()); }
    QIODevice& device_;
    qint64 size_;
};


// ---- What the walk finds ---------------------------------------------------------------------------------

enum class Kind { xmp, exif, iptc, profile, other };

// One metadata block as it goes into the copy (a whole segment or chunk), with the XMP packets
// Exiv2 would parse in it: the packet itself for XMP; for Exif, those of its XMLPacket tags, which
// strip_xmp takes out of the block again.
struct Block {
    Kind kind = Kind::other;
    std::string bytes;
    std::vector<std::string> packets;
    std::function<void(Block&)> strip_xmp;
    std::uint64_t unread_xmp_bytes = 0;  // packets too large to read
};


// The photo's blocks in file order, and what was left out on the way; for a JPEG, its Extended XMP
// once put together (see extended_xmp).
struct Walk {
    std::vector<Block> blocks;
    std::string left_out;
    std::string extended_xmp;
    std::vector<Caption> captions;
    std::uint64_t caption_bytes = 0;
};

// Text in UTF-8 from Latin-1 (PNG's tEXt and zTXt chunks), or from what a JPEG comment holds: UTF-8
// where it is that, else Latin-1. Without trailing zeros.
std::string as_utf8(std::string_view text, bool latin1) {
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    if (!latin1 && QString::fromUtf8(bytes).toUtf8() == bytes) return bytes.toStdString();
    return QString::fromLatin1(bytes).toUtf8().toStdString();
}

// Adds a caption to the walk within the captions' limit, or says why not.
void take_caption(Walk& walk, Caption caption, const std::string& shown) {
    const std::uint64_t bytes = caption.text.size() + caption.stored.size();
    if (walk.caption_bytes + bytes > CAPTIONS_MAX_BYTES) {
        append(walk.left_out, "the " + caption.keyword + " text of " + shown + " is left out: the captions add up to more than " +
                                  bytes_text(CAPTIONS_MAX_BYTES));
        return;
    }
    walk.caption_bytes += bytes;
    walk.captions.push_back(std::move(caption));
}

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::xmp: return "XMP";
        case Kind::exif: return "Exif";
        case Kind::iptc: return "IPTC";
        case Kind::profile: return "colour profile";
        case Kind::other: break;
    }
    return "metadata";
}

std::uint64_t size_limit(Kind kind) {
    switch (kind) {
        case Kind::xmp: return XMP_MAX_BYTES;
        case Kind::exif: return EXIF_MAX_BYTES;
        case Kind::iptc: return IPTC_MAX_BYTES;
        case Kind::profile: return PROFILE_MAX_BYTES;
        case Kind::other: break;
    }
    return 1 << 16;
}

std::string left_out(Kind kind, const std::string& shown, const std::string& why) {
    return std::string("the ") + kind_name(kind) + " of " + shown + " is left out: " + why;
}

std::string too_large(std::uint64_t size, Kind kind) {
    return "it is " + bytes_text(size) + " (the limit is " + bytes_text(size_limit(kind)) + ")";
}

// ---- TIFF data: the XMP in its first directory -------------------------------------------------------
// Exiv2 parses the packet of every XMLPacket tag (0x02bc) of the first directory of TIFF data (an
// Exif block, or a TIFF photo itself): the tag's count of values of its type, where the data holds
// them all (otherwise none).

// Reads count bytes at pos of TIFF data, fewer at its end.
using TiffRead = std::function<std::string(std::uint64_t pos, std::uint64_t count)>;

TiffRead tiff_in(std::string_view tiff) {
    return [tiff](std::uint64_t pos, std::uint64_t count) {
        return pos >= tiff.size() ? std::string() : std::string(tiff.substr(std::size_t(pos), std::size_t(count)));
    };
}

// The size of one value of a TIFF type, as Exiv2 takes it (1 for a type it does not know).
std::uint64_t tiff_type_size(std::uint32_t type) {
    switch (type) {
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 1;
    }
}

struct TiffXmp {
    std::vector<std::string> packets;
    std::uint64_t unread_bytes = 0;    // packets not read, as they would pass XMP_MAX_BYTES
    std::vector<std::uint64_t> entries;  // offsets of the tags' entries in the TIFF data
    std::uint64_t directory = 0;       // offset of the directory
};

TiffXmp xmp_in_tiff(const TiffRead& read, std::uint64_t size) {
    TiffXmp found;
    const std::string head = read(0, 8);
    if (head.size() < 8 || (head.compare(0, 2, "II") != 0 && head.compare(0, 2, "MM") != 0)) return found;
    const bool little = head[0] == 'I';
    auto u16 = [little](const std::string& b, std::size_t at) {
        const auto x = std::uint8_t(b[at]), y = std::uint8_t(b[at + 1]);
        return std::uint32_t(little ? x | (y << 8) : (x << 8) | y);
    };
    auto u32 = [little](const std::string& b, std::size_t at) {
        return little ? little_endian32(b.data() + at) : big_endian32(b.data() + at);
    };
    found.directory = u32(head, 4);
    const std::string count = read(found.directory, 2);
    if (count.size() < 2) return found;
    const std::string table = read(found.directory + 2, std::uint64_t(u16(count, 0)) * 12);
    std::uint64_t read_bytes = 0;
    for (std::size_t at = 0; at + 12 <= table.size(); at += 12) {
        if (u16(table, at) != 0x02bc) continue;
        found.entries.push_back(found.directory + 2 + at);
        const std::uint64_t values = u32(table, at + 4);
        if (values >= 0x10000000) continue;  // Exiv2 skips the tag
        const std::uint64_t bytes = values * tiff_type_size(u16(table, at + 2));
        const std::uint64_t data = bytes <= 4 ? found.directory + 2 + at + 8 : u32(table, at + 8);
        if (data + bytes > size) continue;
        if (read_bytes + bytes > XMP_MAX_BYTES) {
            found.unread_bytes += bytes;
            continue;
        }
        read_bytes += bytes;
        found.packets.push_back(read(data, bytes));
    }
    return found;
}

// The Exif block's XMP, as xmp_in_tiff finds it in the TIFF data at tiff.
void take_xmp_of_tiff(Block& block, std::string_view tiff) {
    TiffXmp found = xmp_in_tiff(tiff_in(tiff), tiff.size());
    block.packets = std::move(found.packets);
    block.unread_xmp_bytes = found.unread_bytes;
}

// Removes the XMLPacket tags from the first directory of the TIFF data at tiff (in place: the
// later entries and the link to the next directory move up; the bytes freed at its end stay).
void strip_xmp_from_tiff(std::string& bytes, std::size_t tiff) {
    const std::string_view data = std::string_view(bytes).substr(tiff);
    const TiffXmp found = xmp_in_tiff(tiff_in(data), data.size());
    if (found.entries.empty()) return;
    const bool little = bytes[tiff] == 'I';
    const std::size_t directory = tiff + std::size_t(found.directory);
    const std::size_t count_at = directory;
    const std::uint32_t count = little ? std::uint8_t(bytes[count_at]) | (std::uint8_t(bytes[count_at + 1]) << 8)
                                       : (std::uint8_t(bytes[count_at]) << 8) | std::uint8_t(bytes[count_at + 1]);
    // The directory's end: its entries and the 4-byte link, as far as the data holds them.
    const std::size_t end = std::min(bytes.size(), directory + 2 + std::size_t(count) * 12 + 4);
    std::string kept;
    std::size_t removed = 0;
    for (std::size_t entry = directory + 2; entry < end; entry += 12) {
        const bool xmp = std::find(found.entries.begin(), found.entries.end(), std::uint64_t(entry - tiff)) != found.entries.end();
        if (xmp) ++removed;
        else kept.append(bytes, entry, std::min<std::size_t>(12, end - entry));
    }
    const std::uint32_t left = count - std::uint32_t(removed);
    bytes[count_at] = char(little ? left : left >> 8);
    bytes[count_at + 1] = char(little ? left >> 8 : left);
    bytes.replace(directory + 2, kept.size(), kept);
    std::fill(bytes.begin() + std::ptrdiff_t(directory + 2 + kept.size()), bytes.begin() + std::ptrdiff_t(end), '\0');
}

// ---- PNG -----------------------------------------------------------------------------------------------

// ImageMagick's "Raw profile type" text: a line with the type, a line with the byte count, and
// the bytes in lower-case hex, read as Exiv2 reads it (anything but hex digits between them is
// skipped); none where Exiv2 would find nothing.
std::optional<std::string> raw_profile_bytes(std::string_view text) {
    std::size_t at = text.find('\n', 1);
    if (text.empty() || at == std::string_view::npos) return std::nullopt;
    ++at;
    while (at < text.size() && (text[at] == '\0' || text[at] == ' ' || text[at] == '\n')) ++at;
    std::uint64_t length = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        length = length * 10 + std::uint64_t(text[at++] - '0');
        if (length > text.size()) return std::nullopt;
    }
    ++at;  // the line's end
    if (length == 0 || at >= text.size() || length > (text.size() - at) / 2) return std::nullopt;
    std::string bytes;
    bytes.reserve(std::size_t(length));
    int high = -1;
    for (; at < text.size() && bytes.size() < length; ++at) {
        const char c = text[at];
        if (c == '\0') return std::nullopt;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes += char(high * 16 + digit);
            high = -1;
        }
    }
    if (bytes.size() < length) return std::nullopt;
    return bytes;
}

std::string raw_profile_text(std::string_view type, std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string text = "\n" + std::string(type) + "\n" + std::to_string(bytes.size()) + "\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += hex[std::uint8_t(bytes[i]) >> 4];
        text += hex[std::uint8_t(bytes[i]) & 15];
        if (i % 36 == 35) text += '\n';
    }
    return text + "\n";
}

constexpr std::string_view EXIF_HEADER{"Exif\0\0", 6};

// A PNG text chunk's keyword, the kind of metadata Exiv2 finds under it and whether that is a raw
// profile. Exiv2 compares the keyword's start only.
struct TextKey {
    Kind kind = Kind::other;
    bool raw = false;
};
TextKey text_key(std::string_view keyword) {
    if (starts_with(keyword, "XML:com.adobe.xmp")) return {Kind::xmp, false};
    if (starts_with(keyword, "Raw profile type xmp")) return {Kind::xmp, true};
    if (starts_with(keyword, "Raw profile type exif") || starts_with(keyword, "Raw profile type APP1")) return {Kind::exif, true};
    if (starts_with(keyword, "Raw profile type iptc")) return {Kind::iptc, true};
    return {};
}

// The text of a tEXt, zTXt or iTXt chunk, inflated; why not where it cannot be had.
struct ChunkText {
    std::string keyword, text, problem;
};
ChunkText png_text(std::string_view type, std::string_view data, std::uint64_t limit) {
    ChunkText found;
    const std::size_t zero = data.find('\0');
    if (zero == std::string_view::npos) return {{}, {}, "its chunk is damaged"};
    found.keyword = std::string(data.substr(0, zero));
    std::string_view text = data.substr(zero + 1);
    bool compressed = false;
    if (type == "zTXt") {
        if (text.empty()) return {{}, {}, "its chunk is damaged"};
        compressed = true;
        text.remove_prefix(1);
    } else if (type == "iTXt") {
        if (text.size() < 2) return {{}, {}, "its chunk is damaged"};
        compressed = text[0] != 0;
        text.remove_prefix(2);
        for (int skip = 0; skip < 2; ++skip) {  // the language and the translated keyword
            const std::size_t end = text.find('\0');
            if (end == std::string_view::npos) return {{}, {}, "its chunk is damaged"};
            text.remove_prefix(end + 1);
        }
    }
    if (!compressed) {
        found.text = std::string(text);
        return found;
    }
    switch (inflate_bounded(text, limit, found.text)) {
        case Inflated::whole: break;
        case Inflated::too_large: found.problem = "it unpacks to more than " + bytes_text(limit); break;
        case Inflated::damaged: found.problem = "its compressed data is damaged"; break;
    }
    return found;
}

// The keyword of PNG text that describes the photo, as PNG names it, or empty for other text (PNG's
// own list has more: the time the file was made, the program that made it, ...). Some programs
// write these in lower case ("comment"), which readers take alike.
std::string caption_keyword(std::string_view keyword) {
    for (const char* name : {"Title", "Author", "Description", "Copyright", "Comment"})
        if (keyword.size() == std::strlen(name) &&
            std::equal(keyword.begin(), keyword.end(), name, [](char a, char b) { return std::tolower(uchar(a)) == std::tolower(uchar(b)); }))
            return name;
    return {};
}

Block png_exif_block(std::string type, std::string data, bool raw, const std::string& keyword) {
    Block block;
    block.kind = Kind::exif;
    std::string tiff_bytes;
    std::size_t tiff = 0;
    if (raw) {
        const std::optional<std::string> bytes = raw_profile_bytes(data);
        if (!bytes) return {};
        const std::size_t header = bytes->find(EXIF_HEADER);
        if (header == std::string::npos) return {};
        tiff_bytes = *bytes;
        tiff = header + EXIF_HEADER.size();
    } else {
        tiff_bytes = data;
    }
    take_xmp_of_tiff(block, std::string_view(tiff_bytes).substr(tiff));
    auto chunk = [type, raw, keyword](const std::string& bytes) {
        return raw ? png_chunk("tEXt", keyword + '\0' + raw_profile_text("exif", bytes)) : png_chunk(type, bytes);
    };
    block.bytes = raw ? chunk(tiff_bytes) : png_chunk(type, data);
    block.strip_xmp = [tiff_bytes, tiff, chunk](Block& self) mutable {
        strip_xmp_from_tiff(tiff_bytes, tiff);
        self.bytes = chunk(tiff_bytes);
    };
    return block;
}

Walk walk_png(Source& source, const std::string& shown) {
    Walk walk;
    qint64 pos = 8;
    bool seen[4] = {};  // the first of each kind is copied; Exiv2 uses no other
    while (true) {
        const std::string head = source.read(pos, 8);
        if (head.size() < 8) break;
        const std::uint64_t length = big_endian32(head.data());
        const std::string type = head.substr(4);
        if (length > 0x7fffffff || type == "IEND") break;
        const qint64 data_at = pos + 8;
        pos = data_at + qint64(length) + 4;
        Kind kind = Kind::other;
        bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
        TextKey key;
        if (type == "IHDR") {
            if (walk.blocks.empty() && length == 13)
                walk.blocks.push_back({Kind::other, png_chunk(type, source.read(data_at, 13)), {}, {}});
            continue;
        } else if (type == "iCCP") {
            kind = Kind::profile;
        } else if (type == "eXIf") {
            kind = Kind::exif;
        } else if (text) {
            const std::string start = source.read(data_at, std::min<std::uint64_t>(length, 80));
            key = text_key(start);
            kind = key.kind;
            if (const std::string keyword = caption_keyword(start.substr(0, start.find('\0'))); !keyword.empty()) {
                if (length > CAPTIONS_MAX_BYTES) {
                    append(walk.left_out, "the " + keyword + " text of " + shown + " is left out: " + bytes_text(length) +
                                              " is more than the captions' limit of " + bytes_text(CAPTIONS_MAX_BYTES));
                    continue;
                }
                const std::string data = source.read(data_at, qint64(length));
                if (data.size() < length) break;
                const ChunkText found = png_text(type, data, CAPTIONS_MAX_BYTES);
                if (!found.problem.empty()) append(walk.left_out, "the " + keyword + " text of " + shown + " is left out: " + found.problem);
                else take_caption(walk, {keyword, as_utf8(found.text, type != "iTXt"), png_chunk(type, data)}, shown);
                continue;
            }
        }
        if (kind == Kind::other || seen[int(kind)]) continue;
        seen[int(kind)] = true;
        // Compressed data larger than what it may unpack to, with room for deflate's overhead.
        const std::uint64_t limit = (key.raw ? 2 * size_limit(kind) + 1024 : size_limit(kind));
        if (length > limit + limit / 8 + 1024) {
            append(walk.left_out, left_out(kind, shown, too_large(length, kind)));
            continue;
        }
        const std::string data = source.read(data_at, qint64(length));
        if (data.size() < length) break;
        if (kind == Kind::profile) {
            std::string profile;
            const std::size_t name_end = data.find('\0');
            const Inflated inflated = name_end == std::string::npos || name_end + 2 > data.size()
                                          ? Inflated::damaged
                                          : inflate_bounded(std::string_view(data).substr(name_end + 2), limit, profile);
            if (inflated == Inflated::whole) walk.blocks.push_back({kind, png_chunk(type, data), {}, {}});
            else append(walk.left_out, left_out(kind, shown, inflated == Inflated::too_large
                                                                 ? "it unpacks to more than " + bytes_text(limit)
                                                                 : "its compressed data is damaged"));
            continue;
        }
        if (type == "eXIf") {
            walk.blocks.push_back(png_exif_block(type, data, false, {}));
            continue;
        }
        const ChunkText found = png_text(type, data, limit);
        if (!found.problem.empty()) {
            append(walk.left_out, left_out(kind, shown, found.problem));
            continue;
        }
        if (kind == Kind::exif) {
            Block block = png_exif_block(type, found.text, true, found.keyword);
            if (block.kind == Kind::exif) walk.blocks.push_back(std::move(block));
        } else if (kind == Kind::iptc) {
            walk.blocks.push_back({kind, png_chunk("tEXt", found.keyword + '\0' + found.text), {}, {}});
        } else if (key.raw) {
            const std::optional<std::string> packet = raw_profile_bytes(found.text);
            if (packet) walk.blocks.push_back({kind, png_chunk("tEXt", found.keyword + '\0' + found.text), {*packet}, {}});
        } else {
            // Uncompressed iTXt: keyword, no compression, no language, no translated keyword.
            walk.blocks.push_back({kind, png_chunk("iTXt", found.keyword + std::string(5, '\0') + found.text), {found.text}, {}});
        }
    }
    return walk;
}

// ---- JPEG ------------------------------------------------------------------------------------------------

// Extended XMP: an XMP too large for one JPEG segment is split by the program that wrote it into a
// main packet, which names the rest by its GUID (xmpNote:HasExtendedXMP, the MD5 of the rest in
// upper-case hex), and the rest in segments of its own, each with the GUID, the rest's full length
// and the chunk's offset in it.
constexpr std::string_view EXTENDED_XMP_ID{"http://ns.adobe.com/xmp/extension/\0", 35};

struct ExtendedXmpChunks {
    std::uint32_t full_length = 0;
    std::vector<std::pair<std::uint32_t, std::string>> chunks;  // offset, data
    std::uint64_t bytes = 0;
};

// The GUID the main packet names, or empty.
std::string extended_xmp_guid(std::string_view packet) {
    const std::size_t name = packet.find("HasExtendedXMP");
    if (name == std::string_view::npos) return {};
    std::size_t at = name + 14;
    while (at < packet.size() && (xml_space(packet[at]) || packet[at] == '=' || packet[at] == '"' || packet[at] == '\'' ||
                                  packet[at] == '>'))
        ++at;
    const std::string_view guid = packet.substr(at, 32);
    if (guid.size() != 32 || !std::all_of(guid.begin(), guid.end(), [](char c) { return std::isxdigit(uchar(c)); }))
        return {};
    return std::string(guid);
}

// Puts the chunks of the GUID the main packet names together, or says in walk why not.
void assemble_extended_xmp(Walk& walk, const std::map<std::string, ExtendedXmpChunks>& found, const std::string& shown) {
    const auto main = std::find_if(walk.blocks.begin(), walk.blocks.end(),
                                   [](const Block& block) { return block.kind == Kind::xmp && !block.packets.empty(); });
    const std::string guid = main == walk.blocks.end() ? std::string() : extended_xmp_guid(main->packets.front());
    if (guid.empty()) return;  // none named; chunks of no named GUID are not the photo's XMP
    const auto why_not = [&](const std::string& why) {
        append(walk.left_out, "the Extended XMP of " + shown + " is left out: " + why);
    };
    const auto chunks = found.find(guid);
    if (chunks == found.end()) return why_not("its segments are missing");
    const ExtendedXmpChunks& part = chunks->second;
    if (part.full_length > XMP_MAX_BYTES) return why_not(too_large(part.full_length, Kind::xmp));
    std::string whole(part.full_length, '\0');
    std::vector<bool> covered(part.full_length, false);
    for (const auto& [offset, data] : part.chunks) {
        if (std::uint64_t(offset) + data.size() > part.full_length) return why_not("a segment lies beyond its stated length");
        std::copy(data.begin(), data.end(), whole.begin() + offset);
        std::fill(covered.begin() + offset, covered.begin() + offset + std::ptrdiff_t(data.size()), true);
    }
    if (std::find(covered.begin(), covered.end(), false) != covered.end()) return why_not("some of its segments are missing");
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(whole.data(), qsizetype(whole.size())),
                                                       QCryptographicHash::Md5).toHex().toUpper();
    if (digest.toStdString() != guid) return why_not("its checksum does not match the GUID that names it");
    // Held to the XMP's limits together with the main packet.
    main->packets.push_back(whole);
    walk.extended_xmp = std::move(whole);
}

Walk walk_jpeg(Source& source, const std::string& shown) {
    Walk walk;
    std::map<std::string, ExtendedXmpChunks> extended;
    constexpr std::string_view XMP_ID{"http://ns.adobe.com/xap/1.0/\0", 29};
    constexpr std::string_view ICC_ID{"ICC_PROFILE\0", 12};
    constexpr std::string_view PHOTOSHOP_ID{"Photoshop 3.0\0", 14};
    std::uint64_t profile_bytes = 0, iptc_bytes = 0;
    bool exif_seen = false, xmp_seen = false, comment_seen = false;
    qint64 pos = 2;
    std::string window;
    qint64 window_at = 0;
    auto byte_at = [&](qint64 at) -> int {
        if (at < window_at || at >= window_at + qint64(window.size())) {
            window = source.read(at, 1 << 16);
            window_at = at;
            if (window.empty()) return -1;
        }
        return std::uint8_t(window[std::size_t(at - window_at)]);
    };
    while (true) {
        int b = byte_at(pos);
        while (b >= 0 && b != 0xFF) b = byte_at(++pos);  // stray bytes before a marker
        while (b == 0xFF) b = byte_at(++pos);             // fill bytes
        if (b < 0 || b == 0xD9 || b == 0xDA) break;       // the end, or the pixel data
        ++pos;
        if (b == 0x01 || (b >= 0xD0 && b <= 0xD8)) continue;  // no length
        const int high = byte_at(pos), low = byte_at(pos + 1);
        if (high < 0 || low < 0) break;
        const qint64 length = (high << 8) | low;
        if (length < 2) break;
        const qint64 segment_at = pos - 2;
        pos += length;
        Kind kind = Kind::other;
        std::string id;
        if (b == 0xFE && !comment_seen) {
            comment_seen = true;
            const std::string comment = source.read(segment_at + 4, length - 2);
            if (qint64(comment.size()) < length - 2) break;
            take_caption(walk, {"Comment", as_utf8(comment, false), comment}, shown);
            continue;
        }
        if (b == 0xE1 || b == 0xE2 || b == 0xED) id = source.read(segment_at + 4, std::min<qint64>(35, length - 2));
        if (b == 0xE1 && starts_with(id, EXTENDED_XMP_ID)) {
            // GUID, full length and offset, then the chunk; chunks of each GUID up to the XMP's limit.
            const qint64 header = 4 + qint64(EXTENDED_XMP_ID.size()) + 32 + 8;
            const std::string head = source.read(segment_at, std::min<qint64>(header, length + 2));
            if (qint64(head.size()) < header) continue;
            ExtendedXmpChunks& part = extended[head.substr(4 + EXTENDED_XMP_ID.size(), 32)];
            const std::uint32_t full_length = big_endian32(head.data() + header - 8);
            const std::uint32_t offset = big_endian32(head.data() + header - 4);
            const qint64 size = length + 2 - header;
            if (part.bytes + std::uint64_t(size) > XMP_MAX_BYTES) continue;
            if (part.chunks.empty()) part.full_length = full_length;
            if (full_length != part.full_length) continue;
            part.chunks.emplace_back(offset, source.read(segment_at + header, size));
            part.bytes += std::uint64_t(size);
            continue;
        }
        if (b == 0xE1 && starts_with(id, EXIF_HEADER) && !exif_seen) kind = Kind::exif;
        else if (b == 0xE1 && starts_with(id, XMP_ID) && !xmp_seen) kind = Kind::xmp;
        else if (b == 0xE2 && starts_with(id, ICC_ID)) kind = Kind::profile;
        else if (b == 0xED && starts_with(id, PHOTOSHOP_ID)) kind = Kind::iptc;
        if (kind == Kind::other) continue;
        std::string segment = source.read(segment_at, length + 2);
        if (qint64(segment.size()) < length + 2) break;
        Block block{kind, segment, {}, {}};
        if (kind == Kind::exif) {
            exif_seen = true;
            take_xmp_of_tiff(block, std::string_view(segment).substr(10));
            block.strip_xmp = [](Block& self) { strip_xmp_from_tiff(self.bytes, 10); };
        } else if (kind == Kind::xmp) {
            xmp_seen = true;
            block.packets = {segment.substr(4 + XMP_ID.size())};
        } else if (kind == Kind::profile) {
            profile_bytes += segment.size();
        } else {
            iptc_bytes += segment.size();
        }
        walk.blocks.push_back(std::move(block));
    }
    assemble_extended_xmp(walk, extended, shown);
    // A profile or IPTC record spread over too many segments is left out whole.
    for (const auto& [kind, bytes] : {std::pair{Kind::profile, profile_bytes}, std::pair{Kind::iptc, iptc_bytes}}) {
        if (bytes <= size_limit(kind)) continue;
        std::erase_if(walk.blocks, [kind = kind](const Block& block) { return block.kind == kind; });
        append(walk.left_out, left_out(kind, shown, too_large(bytes, kind)));
    }
    return walk;
}

// A JPEG's profile, put together from its segments in the order of their numbers, and taken out of
// the walk: Exiv2's JPEG reader stops at a damaged profile, and then decodes neither the IPTC it
// has read nor anything after it.
std::string take_jpeg_profile(Walk& walk) {
    constexpr std::size_t HEAD = 4 + 14;  // marker, length, "ICC_PROFILE\0", number, count
    std::vector<std::pair<int, std::string>> parts;
    for (const Block& block : walk.blocks)
        if (block.kind == Kind::profile && block.bytes.size() >= HEAD)
            parts.emplace_back(std::uint8_t(block.bytes[HEAD - 2]), block.bytes.substr(HEAD));
    std::erase_if(walk.blocks, [](const Block& block) { return block.kind == Kind::profile; });
    std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string profile;
    for (const auto& [number, data] : parts) profile += data;
    return profile;
}

// ---- WebP ------------------------------------------------------------------------------------------------

// Where Exiv2 looks for the TIFF data in a WebP Exif chunk: the first "II*", else the first
// "MM\0*", unless the chunk holds a JPEG APP1 marker (then Exiv2 finds no TIFF data at all).
std::optional<std::size_t> webp_tiff_offset(std::string_view exif) {
    if (exif.find(std::string_view("\xFF\x01\xFF\xE1", 4)) != std::string_view::npos) return std::nullopt;
    std::size_t at = exif.find(std::string_view("II*", 3));
    if (at == std::string_view::npos) at = exif.find(std::string_view("MM\0*", 4));
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

Walk walk_webp(Source& source, const std::string& shown) {
    Walk walk;
    qint64 pos = 12;
    bool seen[4] = {}, canvas = false;
    while (true) {
        const std::string head = source.read(pos, 8);
        if (head.size() < 8) break;
        const std::string type = head.substr(0, 4);
        const std::uint64_t length = little_endian32(head.data() + 4);
        const qint64 data_at = pos + 8;
        pos = data_at + qint64(length) + qint64(length & 1);
        Kind kind = Kind::other;
        if (type == "VP8X" && !canvas && length < 64) {
            canvas = true;
            std::string chunk = head + source.read(data_at, qint64(length + (length & 1)));
            walk.blocks.push_back({Kind::other, chunk, {}, {}});
            continue;
        }
        if (type == "ICCP") kind = Kind::profile;
        else if (type == "EXIF") kind = Kind::exif;
        else if (type == "XMP ") kind = Kind::xmp;
        if (kind == Kind::other || seen[int(kind)]) continue;
        seen[int(kind)] = true;
        if (length > size_limit(kind)) {
            append(walk.left_out, left_out(kind, shown, too_large(length, kind)));
            continue;
        }
        const std::string data = source.read(data_at, qint64(length));
        if (data.size() < length) break;
        Block block{kind, head + data + std::string(length & 1, '\0'), {}, {}};
        if (kind == Kind::xmp) {
            block.packets = {data};
        } else if (kind == Kind::exif) {
            if (const std::optional<std::size_t> tiff = webp_tiff_offset(data)) {
                take_xmp_of_tiff(block, std::string_view(data).substr(*tiff));
                block.strip_xmp = [at = 8 + *tiff](Block& self) { strip_xmp_from_tiff(self.bytes, at); };
            }
        }
        walk.blocks.push_back(std::move(block));
    }
    return walk;
}

// ---- The limits -----------------------------------------------------------------------------------------

// Keeps the XMP within the limits over the whole photo: the XMP packet first, since it is the
// record editors keep, then the packets in Exif with what remains.
void limit_xmp(Walk& walk, const std::string& shown) {
    XmpShape total;
    for (Kind kind : {Kind::xmp, Kind::exif}) {
        for (Block& block : walk.blocks) {
            if (block.kind != kind || (block.packets.empty() && block.unread_xmp_bytes == 0)) continue;
            XmpShape with = total;
            with.bytes = saturating_add(with.bytes, block.unread_xmp_bytes);
            for (const std::string& packet : block.packets) with += xmp_shape(packet);
            const std::string why = with.beyond_limits();
            if (why.empty()) {
                total = with;
            } else if (kind == Kind::xmp) {
                append(walk.left_out, left_out(kind, shown, why));
                block.kind = Kind::other;
                block.bytes.clear();
            } else {
                append(walk.left_out, "the XMP in the Exif of " + shown + " is left out: " + why);
                if (block.strip_xmp) block.strip_xmp(block);
            }
        }
    }
}


// A TIFF photo keeps its metadata in the picture's own directories, which Exiv2 reads from the
// file itself: its XMP cannot be left out alone, so a photo whose XMP is beyond the limits has all
// its metadata left out.
MetadataExtract tiff_extract(Source& source, const std::string& shown) {
    const TiffXmp found = xmp_in_tiff([&](std::uint64_t pos, std::uint64_t count) { return source.read(qint64(pos), qint64(count)); },
                                      std::uint64_t(source.size()));
    XmpShape shape;
    shape.bytes = found.unread_bytes;
    for (const std::string& packet : found.packets) shape += xmp_shape(packet);
    MetadataExtract extract;
    if (const std::string why = shape.beyond_limits(); !why.empty())
        extract.left_out = "the metadata of " + shown + " is left out: its XMP, which a TIFF photo keeps among the rest, is beyond a limit: " + why;
    else
        extract.read_photo_itself = true;
    return extract;
}

}  // namespace

XmpShape& XmpShape::operator+=(const XmpShape& other) {
    bytes = saturating_add(bytes, other.bytes);
    nodes = saturating_add(nodes, other.nodes);
    widest = std::max(widest, other.widest);
    lookups = saturating_add(lookups, other.lookups);
    namespaces = saturating_add(namespaces, other.namespaces);
    path_bytes = saturating_add(path_bytes, other.path_bytes);
    return *this;
}

std::string XmpShape::beyond_limits() const {
    const std::string limit = " (the limit is ";
    if (bytes > XMP_MAX_BYTES) return "it is " + bytes_text(bytes) + limit + bytes_text(XMP_MAX_BYTES) + ")";
    if (lookups > XMP_MAX_LOOKUPS)
        return "it has " + std::to_string(widest) + " properties side by side under one parent, and finding its " +
               "nodes by name takes " + std::to_string(lookups) + " comparisons" + limit + std::to_string(XMP_MAX_LOOKUPS) + ")";
    if (nodes > XMP_MAX_NODES) return "it has " + std::to_string(nodes) + " properties and items" + limit + std::to_string(XMP_MAX_NODES) + ")";
    if (namespaces > XMP_MAX_NAMESPACES)
        return "it declares " + std::to_string(namespaces) + " namespaces" + limit + std::to_string(XMP_MAX_NAMESPACES) + ")";
    if (path_bytes > XMP_MAX_PATH_BYTES)
        return "the names on the way to its properties add up to " + bytes_text(path_bytes) + limit +
               bytes_text(XMP_MAX_PATH_BYTES) + ")";
    return {};
}

XmpShape xmp_shape(std::string_view packet) { return XmpCounter(packet).count(); }

MetadataExtract extract_metadata(QIODevice& device, const std::string& shown) {
    Source source(device);
    const std::string head = source.read(0, 12);
    std::string format;
    if (starts_with(head, std::string_view("\x89PNG\r\n\x1a\n", 8))) format = "png";
    else if (starts_with(head, "\xFF\xD8\xFF")) format = "jpeg";
    else if (starts_with(head, "RIFF") && head.size() == 12 && head.substr(8) == "WEBP") format = "webp";
    else if (starts_with(head, std::string_view("II*\0", 4)) || starts_with(head, std::string_view("MM\0*", 4))) return tiff_extract(source, shown);
    else return {};
    Walk walk = format == "png" ? walk_png(source, shown) : format == "jpeg" ? walk_jpeg(source, shown) : walk_webp(source, shown);
    limit_xmp(walk, shown);
    MetadataExtract extract;
    if (format == "jpeg") extract.jpeg_profile = take_jpeg_profile(walk);
    extract.left_out = walk.left_out;
    // Only with its main packet, which may have been left out.
    if (std::any_of(walk.blocks.begin(), walk.blocks.end(), [](const Block& block) { return block.kind == Kind::xmp; }))
        extract.extended_xmp = std::move(walk.extended_xmp);
    extract.captions = std::move(walk.captions);
    const bool any = !extract.jpeg_profile.empty() || !extract.captions.empty() ||
                     std::any_of(walk.blocks.begin(), walk.blocks.end(), [](const Block& block) { return block.kind != Kind::other; });
    if (!any) return extract;
    extract.format = format;
    for (Block& block : walk.blocks)
        if (!block.bytes.empty())
            extract.blocks.emplace_back(block.kind == Kind::other ? std::string() : kind_name(block.kind), std::move(block.bytes));
    extract.file = copy_with(extract, [](const std::string&) { return true; });
    return extract;
}


std::string copy_with(const MetadataExtract& extract, const std::function<bool(const std::string& kind)>& keep) {
    std::string body;
    for (const auto& [kind, bytes] : extract.blocks)
        if (kind.empty() || keep(kind)) body += bytes;
    if (extract.format == "png") return std::string("\x89PNG\r\n\x1a\n", 8) + body + png_chunk("IEND", "");
    if (extract.format == "jpeg") return "\xFF\xD8" + body + "\xFF\xD9";
    return "RIFF" + little_endian32_bytes(std::uint32_t(4 + body.size())) + "WEBP" + body;
}

}  // namespace orv
