#include "metadata/metadata.h"

#include "core/paths.h"
#include "core/safe_files.h"
#include "pixels/colour_conversion.h"
#include "metadata/metadata_extract.h"
#include "metadata/png_chunk.h"

#include <QCryptographicHash>
#include <QFile>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <map>
#include <vector>
#include <functional>

namespace orv {
namespace fs = std::filesystem;

struct PictureMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    std::string profile;  // the ICC profile's bytes as the photo holds them, or sRGB for converted pixels
    std::string converted_from;  // the photo's CMYK or grey profile, through which its pixels become sRGB
    Exiv2::ByteOrder byte_order = Exiv2::littleEndian;  // the photo's Exif's, kept in results
    std::vector<Caption> captions;                      // PNG texts and a JPEG comment
    bool captions_from_png = false;
};

namespace {

std::string shown(const fs::path& file) { return path_to_utf8(file); }

// Exiv2 opens a file by a narrow name through the ANSI code page on Windows, which cannot name
// every folder; its Windows build has Unicode paths (EXV_UNICODE_PATH), and there it is given the
// wide name. Elsewhere a name's bytes are the name.
Exiv2::Image::AutoPtr open_photo_file(const fs::path& photo) {
#ifdef EXV_UNICODE_PATH
    return Exiv2::ImageFactory::open(photo.wstring());
#else
    return Exiv2::ImageFactory::open(path_to_utf8(photo));
#endif
}

void append(std::string& list, const std::string& item) {
    if (item.empty()) return;
    if (!list.empty()) list += "; ";
    list += item;
}

// ---- Exiv2's set-up and messages ---------------------------------------------------------------
// Exiv2 prints its warnings and errors itself unless told where else to put them. While this file
// works with it on a thread, they are collected, so that a failure says in one line what went
// wrong; at any other time they are dropped.

thread_local std::string* t_exiv2_messages = nullptr;

void collect_exiv2_message(int level, const char* text) {
    if (!t_exiv2_messages || level < Exiv2::LogMsg::warn || !text) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '.')) line.pop_back();
    append(*t_exiv2_messages, line);
}

std::mutex g_xmp_namespaces;

void lock_xmp_namespaces(void* mutex, bool lock) {
    if (lock) static_cast<std::mutex*>(mutex)->lock();
    else static_cast<std::mutex*>(mutex)->unlock();
}

void prepare_exiv2() {
    static std::once_flag done;
    std::call_once(done, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(collect_exiv2_message);
        // The XMP toolkit's own set-up is not thread-safe; after it, registering namespaces is.
        Exiv2::XmpParser::initialize(lock_xmp_namespaces, &g_xmp_namespaces);
        // Extended XMP's pointer lives in a namespace Exiv2 0.27 does not know by itself.
        Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
    });
}

class Exiv2Messages {
public:
    Exiv2Messages() : outer_(t_exiv2_messages) {
        prepare_exiv2();
        t_exiv2_messages = &text_;
    }
    ~Exiv2Messages() { t_exiv2_messages = outer_; }
    Exiv2Messages(const Exiv2Messages&) = delete;
    Exiv2Messages& operator=(const Exiv2Messages&) = delete;
    // The failure's own text, with what Exiv2 said on the way when it adds anything.
    const std::string& text() const { return text_; }
    std::string explain(const std::exception& failure) const {
        std::string text = failure.what();
        if (!text_.empty() && text.find(text_) == std::string::npos) text += " (" + text_ + ")";
        return text;
    }

private:
    std::string text_;
    std::string* outer_;
};

// ---- Print resolution ------------------------------------------------------------------------------

std::optional<PrintResolution> sound_resolution(double x, double y, bool per_centimetre) {
    // Beyond a million dots an inch is no print resolution; NaN fails the comparisons too.
    if (!(x > 0 && y > 0 && x < 1e6 && y < 1e6)) return std::nullopt;
    return PrintResolution{x, y, per_centimetre};
}

// A resolution tag's value in full: toFloat keeps 24 bits, so 1024/3 would not come back exactly.
double resolution_value(const Exiv2::Exifdatum& datum) {
    if (datum.typeId() != Exiv2::unsignedRational) return datum.toFloat();
    const Exiv2::Rational fraction = datum.toRational();
    if (fraction.second == 0) return 0;
    return double(std::uint32_t(fraction.first)) / double(std::uint32_t(fraction.second));
}

std::optional<PrintResolution> exif_resolution(const Exiv2::ExifData& exif) {
    const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    if (x == exif.end() || y == exif.end() || x->count() < 1 || y->count() < 1) return std::nullopt;
    const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    const long unit_value = unit == exif.end() || unit->count() < 1 ? 2 : unit->toLong();  // inches unless said
    if (unit_value != 2 && unit_value != 3) return std::nullopt;
    return sound_resolution(resolution_value(*x), resolution_value(*y), unit_value == 3);
}

// The resolution in the photo's own container: PNG's pHYs chunk (before the image data) or JPEG's
// JFIF segment (the first one). Reads a few bytes; none when the photo states none.
std::optional<PrintResolution> container_resolution(QIODevice& device) {
    auto at = [&](qint64 pos, qint64 count) {
        return device.seek(pos) ? device.read(count) : QByteArray();
    };
    auto be16 = [](const QByteArray& b, int i) { return (uchar(b[i]) << 8) | uchar(b[i + 1]); };
    auto be32 = [&](const QByteArray& b, int i) { return (std::uint32_t(be16(b, i)) << 16) | std::uint32_t(be16(b, i + 2)); };
    const QByteArray head = at(0, 8);
    if (head.startsWith("\x89PNG")) {
        for (qint64 pos = 8; pos < device.size();) {
            const QByteArray chunk = at(pos, 17);
            if (chunk.size() < 8 || chunk.mid(4, 4) == "IDAT" || chunk.mid(4, 4) == "IEND") break;
            if (chunk.mid(4, 4) == "pHYs" && chunk.size() == 17 && chunk[16] == 1) {  // per metre
                // Stated per inch where both are whole dots per inch (11811 per metre: 300 dpi), as
                // programs that write pHYs meant it.
                const double x = be32(chunk, 8), y = be32(chunk, 12);
                const bool inches = std::lround(std::lround(x * 0.0254) / 0.0254) == std::lround(x) &&
                                    std::lround(std::lround(y * 0.0254) / 0.0254) == std::lround(y);
                if (inches) return sound_resolution(double(std::lround(x * 0.0254)), double(std::lround(y * 0.0254)), false);
                return sound_resolution(x / 100.0, y / 100.0, true);
            }
            pos += 12 + qint64(be32(chunk, 0));
        }
    } else if (head.startsWith("\xFF\xD8\xFF\xE0")) {
        const QByteArray jfif = at(4, 14);
        if (jfif.size() == 14 && jfif.mid(2, 5) == QByteArray("JFIF\0", 5) && (jfif[9] == 1 || jfif[9] == 2))
            return sound_resolution(be16(jfif, 10), be16(jfif, 12), jfif[9] == 2);
    }
    return std::nullopt;
}

// ---- Reading ---------------------------------------------------------------------------------------

// The photo's metadata blocks within the limits (metadata/metadata_extract.h). Throws
// std::runtime_error with the reason when the photo cannot be read.
MetadataExtract extract_from(const fs::path& photo, std::optional<PrintResolution>& resolution) {
    if (const std::string kind = special_file_kind(photo); !kind.empty()) throw std::runtime_error("it is " + kind);
    std::error_code ec;
    if (!fs::is_regular_file(photo, ec))
        throw std::runtime_error(ec ? ec.message() : std::string("the photo is no longer there"));
    int fd = -1;
    try {
        fd = open_regular_file_for_reading(photo);
    } catch (const FileError& e) {
        throw std::runtime_error(e.code ? e.code.message() : std::string(e.what()));
    }
    QFile device;
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close_file_descriptor(fd);
        throw std::runtime_error(device.errorString().toStdString());
    }
    resolution = container_resolution(device);
    return extract_metadata(device, shown(photo));
}

// ---- IPTC times ---------------------------------------------------------------------------------------
// Exiv2 reads an IPTC time stated without its zone ("101530", as some programs write it) as one in
// UTC and writes it back so ("101530+0000"), which claims a zone the photo never stated. Such
// times are kept as stated, from the photo's IPTC datasets as stored (raw: a JPEG's Photoshop
// segment, whose datasets are plain bytes).
void keep_iptc_times_as_stated(Exiv2::IptcData& iptc, std::string_view raw) {
    for (const std::uint16_t dataset : {Exiv2::IptcDataSets::TimeCreated, Exiv2::IptcDataSets::DigitizationTime}) {
        // Tag marker, record 2, the dataset, and a length of 6.
        const std::string head{'\x1c', char(Exiv2::IptcDataSets::application2), char(dataset), '\0', '\6'};
        const std::size_t at = raw.find(head);
        if (at == std::string_view::npos || raw.size() - at < head.size() + 6) continue;
        const std::string stated(raw.substr(at + head.size(), 6));
        const auto datum = iptc.findKey(Exiv2::IptcKey(dataset, Exiv2::IptcDataSets::application2));
        if (datum == iptc.end()) continue;
        std::string read = datum->toString();
        std::erase(read, ':');
        if (read.compare(0, 6, stated) != 0) continue;  // not the dataset Exiv2 read
        const Exiv2::StringValue as_stated(stated);
        datum->setValue(&as_stated);
    }
}

// ---- Reading the copy ----------------------------------------------------------------------------------
// Exiv2 reads a JPEG's segments, a PNG's chunks and a WebP's chunks in file order and stops at the
// first it cannot read, so that a damaged Exif block would keep out the XMP after it. Each kind
// of metadata stands on its own: where the copy cannot be read whole, each kind is tried alone,
// and one that cannot be read is left out with a note.

Exiv2::Image::AutoPtr open_copy(const std::string& file) {
    return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.data()), long(file.size()));
}

// The copy of extract, read by Exiv2: the kinds it can read, or where no kind alone is to blame,
// what it read before it stopped. Exiv2 reads from bytes it does not copy: they are put in copy,
// which must outlive the answer. Throws what Exiv2 throws for the kinds that each read alone.
Exiv2::Image::AutoPtr read_kind_by_kind(const MetadataExtract& extract, const std::string& photo, std::string& copy,
                                        std::string& problem) {
    copy = extract.file;
    Exiv2::Image::AutoPtr whole = open_copy(copy);
    std::string whole_failure, said;
    {
        const Exiv2Messages messages;
        try {
            whole->readMetadata();
        } catch (const std::exception& e) {
            whole_failure = messages.explain(e);
        }
        said = messages.text();
    }
    if (whole_failure.empty()) {
        if (t_exiv2_messages) append(*t_exiv2_messages, said);  // the caller's, for its own notes
        return whole;
    }
    std::vector<std::string> unreadable;
    for (const auto& [kind, bytes] : extract.blocks) {
        if (kind.empty() || std::find(unreadable.begin(), unreadable.end(), kind) != unreadable.end()) continue;
        const Exiv2Messages messages;
        try {
            const std::string alone = copy_with(extract, [&kind = kind](const std::string& other) { return other == kind; });
            open_copy(alone)->readMetadata();
        } catch (const std::exception& e) {
            unreadable.push_back(kind);
            append(problem, "the " + kind + " of " + photo + " is left out: it cannot be read: " + messages.explain(e));
        }
    }
    if (unreadable.empty()) {
        // The parts read before the damage are whole and still go to the result.
        append(problem, "the metadata of " + photo + " cannot be read in full: " + whole_failure);
        return whole;
    }
    copy = copy_with(extract, [&](const std::string& kind) {
        return std::find(unreadable.begin(), unreadable.end(), kind) == unreadable.end();
    });
    Exiv2::Image::AutoPtr image = open_copy(copy);
    image->readMetadata();
    return image;
}

// ---- Extended XMP ------------------------------------------------------------------------------------
// A JPEG's XMP beyond one segment (metadata/metadata_extract.h) is read into the rest, and written
// back into JPEG results that need it the same way; other formats hold the XMP whole.

void append_big_endian32(QByteArray& out, std::uint32_t value);  // below, with PNG's chunks

constexpr const char* EXTENDED_XMP_POINTER = "Xmp.xmpNote.HasExtendedXMP";

// The Extended XMP's properties join the main packet's (where both have one, the main packet's
// stays). The main packet's pointer to it goes: results write their own where they need one.
void merge_extended_xmp(Exiv2::XmpData& xmp, const std::string& extended, const std::string& photo, std::string& problem) {
    if (const auto pointer = xmp.findKey(Exiv2::XmpKey(EXTENDED_XMP_POINTER)); pointer != xmp.end()) xmp.erase(pointer);
    if (extended.empty()) return;
    Exiv2::XmpData rest;
    if (Exiv2::XmpParser::decode(rest, extended) != 0) {
        append(problem, "the Extended XMP of " + photo + " is left out: it is not well-formed XMP");
        return;
    }
    std::unordered_set<std::string> present;
    for (const Exiv2::Xmpdatum& datum : xmp) present.insert(datum.key());
    for (const Exiv2::Xmpdatum& datum : rest)
        if (present.insert(datum.key()).second) xmp.add(datum);
}

// The most a JPEG's main XMP packet may hold, and each segment of the rest.
constexpr std::size_t JPEG_MAIN_XMP_BYTES = 65502;
constexpr std::size_t JPEG_EXTENDED_XMP_CHUNK = 65400;

// Properties, struct fields and array items under one top-level property ("Xmp.crs.ToneCurve[2]"
// belongs to "Xmp.crs.ToneCurve"), which move to the extended part together.
std::string top_level_property(const std::string& key) {
    const std::size_t property = key.find('.', 4);  // after "Xmp." and the prefix
    const std::size_t end = key.find_first_of("[/", property == std::string::npos ? 0 : property);
    return key.substr(0, end);
}

std::string encoded_xmp(const Exiv2::XmpData& xmp, std::uint32_t options) {
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, options) != 0) throw std::runtime_error("the XMP cannot be encoded");
    return packet;
}

constexpr std::uint32_t COMPACT_XMP = Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting;

// A JPEG result's XMP in two parts when one segment cannot hold it: the main packet, which names
// the rest by its GUID, and the rest in Adobe's Extended XMP segments. The largest
// top-level properties go to the rest until the main packet fits. None when one segment holds it.
struct SplitXmp {
    std::string main, rest, guid;
};

std::optional<SplitXmp> split_for_jpeg(const Exiv2::XmpData& xmp) {
    const std::size_t whole = encoded_xmp(xmp, COMPACT_XMP).size();
    if (whole <= JPEG_MAIN_XMP_BYTES) return std::nullopt;
    std::map<std::string, Exiv2::XmpData> groups;
    for (const Exiv2::Xmpdatum& datum : xmp) groups[top_level_property(datum.key())].add(datum);
    std::vector<std::pair<std::size_t, std::string>> by_size;
    for (const auto& [name, group] : groups) by_size.emplace_back(encoded_xmp(group, COMPACT_XMP).size(), name);
    std::sort(by_size.begin(), by_size.end(), std::greater<>());
    std::unordered_set<std::string> moved;
    std::size_t moved_bytes = 0;
    for (const auto& [size, name] : by_size) {
        moved.insert(name);
        // Each group alone was encoded with a packet's frame, so this errs towards moving too little
        // at first: the main packet is encoded and measured once it may fit.
        moved_bytes += size;
        if (whole > JPEG_MAIN_XMP_BYTES + moved_bytes) continue;
        Exiv2::XmpData main, rest;
        for (const Exiv2::Xmpdatum& datum : xmp) (moved.count(top_level_property(datum.key())) ? rest : main).add(datum);
        SplitXmp split;
        split.rest = encoded_xmp(rest, COMPACT_XMP | Exiv2::XmpParser::omitPacketWrapper);
        split.guid = QCryptographicHash::hash(QByteArrayView(split.rest.data(), qsizetype(split.rest.size())),
                                              QCryptographicHash::Md5).toHex().toUpper().toStdString();
        main[EXTENDED_XMP_POINTER] = split.guid;
        split.main = encoded_xmp(main, COMPACT_XMP);
        if (split.main.size() <= JPEG_MAIN_XMP_BYTES) return split;
    }
    throw std::runtime_error("the XMP does not fit a JPEG even in parts");
}

// The JPEG jpeg with the rest of split in segments after its main XMP segment.
QByteArray with_extended_xmp(const QByteArray& jpeg, const SplitXmp& split) {
    static const QByteArray main_id("http://ns.adobe.com/xap/1.0/\0", 29);
    static const QByteArray rest_id("http://ns.adobe.com/xmp/extension/\0", 35);
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const int marker = uchar(jpeg[pos + 1]);
        if (marker == 0xDA || marker == 0xD9) break;
        const qsizetype length = (qsizetype(uchar(jpeg[pos + 2])) << 8) | uchar(jpeg[pos + 3]);
        const qsizetype next = pos + 2 + length;
        if (marker == 0xE1 && jpeg.mid(pos + 4, main_id.size()) == main_id) {
            QByteArray segments;
            const std::uint32_t full = std::uint32_t(split.rest.size());
            for (std::size_t offset = 0; offset < split.rest.size(); offset += JPEG_EXTENDED_XMP_CHUNK) {
                const std::size_t chunk = std::min(JPEG_EXTENDED_XMP_CHUNK, split.rest.size() - offset);
                const std::size_t length_field = 2 + std::size_t(rest_id.size()) + 32 + 8 + chunk;
                segments.append(char(0xFF)).append(char(0xE1)).append(char(length_field >> 8)).append(char(length_field));
                segments.append(rest_id).append(split.guid.data(), 32);
                append_big_endian32(segments, full);
                append_big_endian32(segments, std::uint32_t(offset));
                segments.append(split.rest.data() + offset, qsizetype(chunk));
            }
            return QByteArray(jpeg).insert(next, segments);
        }
        pos = next;
    }
    throw std::runtime_error("the written JPEG has no XMP segment");
}

// Whether a profile's header states its own length, as Exiv2 checks before it writes one (a
// profile that fails it would be refused by every result's writer).
bool sound_profile(const std::string& profile) {
    if (profile.size() < 4) return false;
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(profile[i])); };
    return ((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3)) == profile.size();
}

// ---- Adjusting to the result ---------------------------------------------------------------------

// Keys that state the picture's width and height, each set to the result's size where present.
struct SizeKeys {
    const char* width;
    const char* height;
};
constexpr SizeKeys EXIF_SIZE_KEYS[] = {{"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}};
constexpr SizeKeys XMP_SIZE_KEYS[] = {{"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"},
                                      {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength"}};

// Tags of the first directory that describe how a TIFF file stores its pixels (or where it keeps
// the profile, XMP and IPTC, which go to results on their own). A TIFF photo's Exif holds them;
// they say nothing true of a result, whose own format states its structure, so they are left out.
// (YCbCrPositioning stays: JPEG results need it in their Exif.)
constexpr std::uint16_t STRUCTURE_TAGS[] = {
    0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a, 0x0111,
    0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011c, 0x0120, 0x0121, 0x0122, 0x0123, 0x0124, 0x0125,
    0x013d, 0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x014c, 0x0152, 0x0153, 0x0154,
    0x0155, 0x0156, 0x015b, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209,
    0x0211, 0x0212, 0x0214, 0x02bc, 0x83bb, 0x8649, 0x8773, 0x935c};

void drop_structure_tags(Exiv2::ExifData& exif) {
    for (auto it = exif.begin(); it != exif.end();) {
        const std::string group = it->groupName();
        // Further pages and sub-images of a TIFF (Image2, SubImage1, ...) describe other pictures.
        const bool other_picture = group != "Image" && (group.rfind("Image", 0) == 0 || group.rfind("Sub", 0) == 0);
        const bool structure = other_picture ||
                               (group == "Image" && std::find(std::begin(STRUCTURE_TAGS), std::end(STRUCTURE_TAGS),
                                                              it->tag()) != std::end(STRUCTURE_TAGS));
        it = structure ? exif.erase(it) : std::next(it);
    }
}

Exiv2::ExifData exif_for_result(Exiv2::ExifData exif, QSize size) {
    Exiv2::ExifThumb(exif).erase();
    drop_structure_tags(exif);
    for (const SizeKeys& keys : EXIF_SIZE_KEYS) {
        if (exif.findKey(Exiv2::ExifKey(keys.width)) != exif.end()) exif[keys.width] = std::uint32_t(size.width());
        if (exif.findKey(Exiv2::ExifKey(keys.height)) != exif.end()) exif[keys.height] = std::uint32_t(size.height());
    }
    return exif;
}

Exiv2::XmpData xmp_for_result(Exiv2::XmpData xmp, QSize size) {
    for (auto it = xmp.begin(); it != xmp.end();) {
        if (it->key().rfind("Xmp.xmp.Thumbnails", 0) == 0) it = xmp.erase(it);
        else ++it;
    }
    for (const SizeKeys& keys : XMP_SIZE_KEYS) {
        if (xmp.findKey(Exiv2::XmpKey(keys.width)) != xmp.end()) xmp[keys.width] = std::to_string(size.width());
        if (xmp.findKey(Exiv2::XmpKey(keys.height)) != xmp.end()) xmp[keys.height] = std::to_string(size.height());
    }
    return xmp;
}

// IPTC's DateCreated with its TimeCreated, as XMP states a date ("2004-02-26T10:15:30+01:00"): the
// time as the IPTC states it, with a zone only where it has one. None without a sound date.
std::optional<std::string> iptc_date_as_xmp(const Exiv2::IptcData& iptc) {
    const auto date = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.DateCreated"));
    if (date == iptc.end()) return std::nullopt;
    const auto* stated = dynamic_cast<const Exiv2::DateValue*>(&date->value());
    if (!stated) return std::nullopt;
    const Exiv2::DateValue::Date day = stated->getDate();
    if (day.year < 1 || day.year > 9999 || day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31)
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    std::string xmp_date = text;
    const auto time = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.TimeCreated"));
    if (time == iptc.end()) return xmp_date;
    // "10:15:30+01:00" as Exiv2 reads a time, "101530" where kept as stated (keep_iptc_times_as_stated).
    std::string digits = time->toString();
    std::erase(digits, ':');
    const bool zone = digits.size() == 11 && (digits[6] == '+' || digits[6] == '-');
    if ((digits.size() != 6 && !zone) || !std::all_of(digits.begin(), digits.begin() + 6, [](char c) { return c >= '0' && c <= '9'; }))
        return xmp_date;
    xmp_date += "T" + digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" + digits.substr(4, 2);
    if (zone) xmp_date += digits.substr(6, 3) + ":" + digits.substr(9, 2);
    return xmp_date;
}

// IPTC as XMP's IPTC fields, for formats without a place for IPTC. What the XMP already says wins,
// since programs that write both keep XMP as the fuller record. Exiv2's conversion leaves out the
// date, which goes to photoshop:DateCreated as other programs put it.
void add_iptc_as_xmp(Exiv2::XmpData& xmp, const Exiv2::IptcData& iptc) {
    Exiv2::XmpData converted;
    Exiv2::copyIptcToXmp(iptc, converted);
    if (const std::optional<std::string> date = iptc_date_as_xmp(iptc);
        date && converted.findKey(Exiv2::XmpKey("Xmp.photoshop.DateCreated")) == converted.end())
        converted["Xmp.photoshop.DateCreated"] = *date;
    for (const Exiv2::Xmpdatum& datum : converted)
        if (xmp.findKey(Exiv2::XmpKey(datum.key())) == xmp.end()) xmp.add(datum);
}

// ---- Captions -------------------------------------------------------------------------------------
// PNG texts and a JPEG comment (metadata/metadata_extract.h) go into results of their own format as
// they are; elsewhere they become the Dublin Core properties that say the same, where the XMP does
// not say it already: a comment is the description where there is no other.

void add_captions_as_xmp(Exiv2::XmpData& xmp, const std::vector<Caption>& captions, bool keep_comment) {
    const auto text_of = [&](const char* keyword) -> const std::string* {
        for (const Caption& caption : captions)
            if (caption.keyword == keyword && !caption.text.empty()) return &caption.text;
        return nullptr;
    };
    const auto add = [&](const char* key, const std::string* text, Exiv2::TypeId type) {
        if (!text || xmp.findKey(Exiv2::XmpKey(key)) != xmp.end()) return;
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
        // A language alternative's default, named so that a text that starts "lang=" stays text.
        value->read(type == Exiv2::langAlt ? "lang=x-default " + *text : *text);
        xmp.add(Exiv2::XmpKey(key), value.get());
    };
    add("Xmp.dc.title", text_of("Title"), Exiv2::langAlt);
    const std::string* description = text_of("Description");
    add("Xmp.dc.description", description || keep_comment ? description : text_of("Comment"), Exiv2::langAlt);
    add("Xmp.dc.rights", text_of("Copyright"), Exiv2::langAlt);
    add("Xmp.dc.creator", text_of("Author"), Exiv2::xmpSeq);
}

// The PNG text chunks of captions: those of a PNG photo as it held them, a JPEG's comment as
// uncompressed international text.
std::string caption_chunks(const std::vector<Caption>& captions, bool from_png) {
    std::string chunks;
    for (const Caption& caption : captions)
        chunks += from_png ? caption.stored : png_chunk("iTXt", caption.keyword + std::string(5, '\0') + caption.text);
    return chunks;
}

// ---- Writing ---------------------------------------------------------------------------------------

enum Kind : unsigned { PROFILE = 1, EXIF = 2, XMP = 4, IPTC = 8, CAPTIONS = 16 };
struct KindName {
    Kind kind;
    const char* name;
};
constexpr KindName KINDS[] = {{PROFILE, "colour profile"}, {EXIF, "Exif"}, {XMP, "XMP"}, {IPTC, "IPTC"},
                              {CAPTIONS, "text"}};

unsigned kinds_in(const PictureMetadata::Data& data) {
    unsigned kinds = 0;
    if (!data.profile.empty()) kinds |= PROFILE;
    if (!data.exif.empty()) kinds |= EXIF;
    if (!data.xmp.empty()) kinds |= XMP;
    if (!data.iptc.empty()) kinds |= IPTC;
    if (!data.captions.empty()) kinds |= CAPTIONS;
    return kinds;
}

// ---- PNG's eXIf chunk and WebP's EXIF chunk ------------------------------------------------------
// Exiv2 0.27 writes a PNG's Exif as hex text in a "Raw profile type exif" chunk, a convention of
// ImageMagick's that validators flag, and holds a WebP's Exif to the 64 kB of a JPEG segment (it
// leaves out tags beyond that, a long comment say). Results get PNG's own eXIf chunk and a WebP
// EXIF chunk of the whole Exif instead (Exiv2 reads both).

void append_big_endian32(QByteArray& out, std::uint32_t value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// exif as TIFF data, without the size limits of JPEG's Exif segment that ExifParser::encode applies
// (it leaves out tags beyond 20 kB): PNG and WebP chunks have room for a long comment.
QByteArray exif_as_tiff(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
    Exiv2::MemIo io;
    Exiv2::TiffParser::encode(io, nullptr, 0, order, exif, Exiv2::IptcData(), Exiv2::XmpData());
    if (io.size() > 0x7ffffff0) throw std::runtime_error("the Exif data is too large for a chunk");
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf tiff = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char*>(tiff.pData_), qsizetype(tiff.size_));
}

// An eXIf chunk holding exif (as TIFF data); empty for no data.
std::string exif_chunk(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
    const QByteArray tiff = exif_as_tiff(exif, order);
    if (tiff.isEmpty()) return {};
    return png_chunk("eXIf", std::string_view(tiff.constData(), std::size_t(tiff.size())));
}

// The PNG file png with made (whole chunks) before its first IDAT chunk.
QByteArray with_chunks_before_image_data(const QByteArray& png, const std::string& made) {
    if (made.empty()) return png;
    const QByteArray chunk(made.data(), qsizetype(made.size()));
    // The chunks after the signature, up to the first IDAT.
    qsizetype pos = 8;
    while (pos + 8 <= png.size()) {
        const auto* head = reinterpret_cast<const unsigned char*>(png.constData() + pos);
        const std::uint32_t length = (std::uint32_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        if (std::memcmp(head + 4, "IDAT", 4) == 0) return QByteArray(png).insert(pos, chunk);
        pos += 12 + qsizetype(length);
    }
    throw std::runtime_error("the written PNG has no image data");
}

void append_little_endian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char(value >> (8 * i)));
}

// The WebP file webp (of size pixels) with an EXIF chunk holding exif (as TIFF data) after its
// image data and before its XMP, and the extended header that says so (made when there is none:
// a simple lossy WebP, which has no alpha).
QByteArray with_webp_exif_chunk(const QByteArray& webp, QSize size, const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
    const QByteArray tiff = exif_as_tiff(exif, order);
    if (tiff.isEmpty()) return webp;
    if (webp.size() < 20 || !webp.startsWith("RIFF") || webp.mid(8, 4) != "WEBP")
        throw std::runtime_error("the written WebP has no RIFF header");
    QByteArray chunks = webp.mid(12);
    if (!chunks.startsWith("VP8X")) {
        QByteArray header("VP8X", 4);
        append_little_endian(header, 10, 4);
        header.append(4, '\0');  // flags, reserved
        append_little_endian(header, std::uint32_t(size.width() - 1), 3);
        append_little_endian(header, std::uint32_t(size.height() - 1), 3);
        chunks.prepend(header);
    }
    chunks[8] = char(chunks[8] | 0x08);  // the EXIF flag
    QByteArray chunk("EXIF", 4);
    append_little_endian(chunk, std::uint32_t(tiff.size()), 4);
    chunk.append(tiff);
    if (tiff.size() & 1) chunk.append('\0');
    qsizetype pos = 0, before = chunks.size();
    while (pos + 8 <= chunks.size()) {
        if (chunks.mid(pos, 4) == "XMP ") {
            before = pos;
            break;
        }
        const auto* length = reinterpret_cast<const uchar*>(chunks.constData() + pos + 4);
        const qsizetype data = qsizetype(length[0] | (length[1] << 8) | (length[2] << 16) | (std::uint32_t(length[3]) << 24));
        pos += 8 + data + (data & 1);
    }
    chunks.insert(before, chunk);
    QByteArray out("RIFF", 4);
    append_little_endian(out, std::uint32_t(4 + chunks.size()), 4);
    return out + "WEBP" + chunks;
}

// The encoded picture with the given kinds of data written in, and only those. Throws what Exiv2
// throws.
QByteArray write_kinds(const QByteArray& encoded, QSize size, const PictureMetadata::Data& data, unsigned kinds) {
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
    image->readMetadata();  // the stand-in profile's place (see has_profile), which the photo's takes
    if (kinds & PROFILE) {
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(data.profile.data()), long(data.profile.size()));
        image->setIccProfile(profile, true);
    } else {
        image->clearIccProfile();
    }
    const bool png = image->mimeType() == "image/png", webp = image->mimeType() == "image/webp";
    const Exiv2::ExifData exif = kinds & EXIF ? exif_for_result(data.exif, size) : Exiv2::ExifData();
    image->setExifData(png || webp ? Exiv2::ExifData() : exif);  // a PNG's and a WebP's go into chunks below
    Exiv2::XmpData xmp;
    if (kinds & XMP) xmp = xmp_for_result(data.xmp, size);
    image->clearIptcData();
    if (kinds & IPTC) {
        if (image->mimeType() == "image/webp") add_iptc_as_xmp(xmp, data.iptc);
        else image->setIptcData(data.iptc);
    }
    const bool jpeg = image->mimeType() == "image/jpeg";
    if (kinds & CAPTIONS) {
        if (!png) add_captions_as_xmp(xmp, data.captions, jpeg);
        const auto comment = std::find_if(data.captions.begin(), data.captions.end(),
                                          [](const Caption& caption) { return caption.keyword == "Comment"; });
        if (jpeg && comment != data.captions.end())
            image->setComment(data.captions_from_png ? comment->text : comment->stored);
    }
    image->setXmpData(xmp);
    // A JPEG's XMP segment holds 64 kB: the rest goes into segments of its own.
    std::optional<SplitXmp> split;
    if (jpeg && !xmp.empty()) split = split_for_jpeg(xmp);
    if (split) {
        image->setXmpPacket(split->main);
        image->writeXmpFromPacket(true);
    }
    image->writeMetadata();

    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) throw std::runtime_error("the written picture cannot be read back");
    QByteArray written(qsizetype(io.size()), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(written.data()), long(written.size()));
    io.close();
    if (read != long(written.size())) throw std::runtime_error("the written picture cannot be read back");
    if (png) {
        std::string chunks = exif.empty() ? std::string() : exif_chunk(exif, data.byte_order);
        if (kinds & CAPTIONS) chunks += caption_chunks(data.captions, data.captions_from_png);
        return with_chunks_before_image_data(written, chunks);
    }
    if (webp && !exif.empty()) return with_webp_exif_chunk(written, size, exif, data.byte_order);
    if (split) return with_extended_xmp(written, *split);
    return written;
}

// The name a profile's header gives its colour space ("CMYK", "GRAY", "RGB"), or empty.
std::string space_named(const std::string& icc) {
    std::string named = icc.size() >= 20 ? icc.substr(16, 4) : std::string();
    while (!named.empty() && named.back() == ' ') named.pop_back();
    return named;
}

// Why photo's pixels are not converted to sRGB through its profile icc (of space, not RGB), or
// empty when they are: the profile must be of a kind LittleCMS converts, and for the pixels the
// photo stores, in a way read_picture reads.
std::string unconverted_because(const fs::path& photo, const std::string& icc, ProfileSpace space,
                                const std::function<StoredColours(const fs::path&)>& stored_colours_of) {
    const std::string named = space_named(icc);
    if (space != ProfileSpace::cmyk && space != ProfileSpace::grey)
        return "it is for " + (named.empty() ? std::string("no known") : named) + " pixels, and the result's are RGB";
    if (!converts_to_srgb(icc)) return "it is damaged or cannot convert its " + named + " pixels to RGB";
    const StoredColours stored = stored_colours_of(photo);
    if (stored.space != space) {
        const char* stored_name = stored.space == ProfileSpace::rgb    ? "RGB"
                                  : stored.space == ProfileSpace::cmyk ? "CMYK"
                                  : stored.space == ProfileSpace::grey ? "GRAY"
                                                                       : "of no known kind";
        return "it is for " + named + " pixels, and the photo's are " + stored_name;
    }
    if (!stored.unconvertible.empty()) return "the photo's " + named + " pixels cannot be converted through it: " + stored.unconvertible;
    return {};
}

}  // namespace

int PrintResolution::dots_per_meter_x() const { return int(std::lround(x * (per_centimetre ? 100.0 : 10000.0 / 254.0))); }
int PrintResolution::dots_per_meter_y() const { return int(std::lround(y * (per_centimetre ? 100.0 : 10000.0 / 254.0))); }

PictureMetadata PictureMetadata::read_from(const fs::path& photo,
                                           const std::function<StoredColours(const fs::path&)>& stored_colours_of) {
    PictureMetadata metadata;
    const Exiv2Messages messages;
    try {
        const MetadataExtract extract = extract_from(photo, metadata.resolution_);
        metadata.problem_ = extract.left_out;
        std::string copy;  // what image reads from
        Exiv2::Image::AutoPtr image;
        if (!extract.file.empty())
            image = read_kind_by_kind(extract, shown(photo), copy, metadata.problem_);
        else if (extract.read_photo_itself)
            image = open_photo_file(photo);  // a TIFF: its directories hold the metadata
        else
            return metadata;  // none, or a format without any
        auto data = std::make_shared<Data>();
        try {
            if (extract.read_photo_itself) image->readMetadata();
        } catch (const std::exception& e) {
            // Damage in one part (a profile, say) keeps out only what comes after it: the parts
            // read before are whole and still go to the result.
            append(metadata.problem_, "the metadata of " + shown(photo) + " cannot be read in full: " + messages.explain(e));
        }
        data->exif = image->exifData();
        if (image->byteOrder() != Exiv2::invalidByteOrder) data->byte_order = image->byteOrder();
        data->xmp = image->xmpData();
        // Exiv2 only warns about a packet it cannot parse, and gives no XMP.
        if (data->xmp.empty() && !image->xmpPacket().empty())
            append(metadata.problem_, "the XMP of " + shown(photo) + " is left out: it is not well-formed XMP" +
                                          (messages.text().empty() ? std::string() : " (" + messages.text() + ")"));
        merge_extended_xmp(data->xmp, extract.extended_xmp, shown(photo), metadata.problem_);
        data->iptc = image->iptcData();
        keep_iptc_times_as_stated(data->iptc, copy);
        data->captions = extract.captions;
        data->captions_from_png = extract.format == "png";
        if (!extract.jpeg_profile.empty() && !sound_profile(extract.jpeg_profile)) {
            append(metadata.problem_, "the colour profile of " + shown(photo) + " is left out: it is not a valid ICC profile");
        } else if (!extract.jpeg_profile.empty() || image->iccProfileDefined()) {
            if (!extract.jpeg_profile.empty()) {
                data->profile = extract.jpeg_profile;
            } else {
                const Exiv2::DataBuf* profile = image->iccProfile();
                data->profile.assign(reinterpret_cast<const char*>(profile->pData_), std::size_t(profile->size_));
            }
            // Results hold RGB pixels: a profile for other pixels (CMYK, grey) would describe them
            // wrongly, and colour-managed programs refuse it. The photo's pixels are converted to
            // sRGB through it where it is for the pixels the photo stores and can be used
            // (pixels/colour_conversion.h, read_picture), and results say sRGB; else it is left out.
            const ProfileSpace space = profile_space(data->profile);
            if (space != ProfileSpace::rgb) {
                if (const std::string why = unconverted_because(photo, data->profile, space, stored_colours_of); why.empty()) {
                    data->converted_from = std::move(data->profile);
                    data->profile.assign(srgb_profile().constData(), std::size_t(srgb_profile().size()));
                } else {
                    append(metadata.problem_, "the colour profile of " + shown(photo) + " is left out: " + why);
                    data->profile.clear();
                }
            }
        }
        if (const std::optional<PrintResolution> stated = exif_resolution(data->exif)) metadata.resolution_ = stated;
        if (kinds_in(*data) != 0) metadata.data_ = std::move(data);
    } catch (const std::exception& e) {
        append(metadata.problem_, "the metadata of " + shown(photo) + " cannot be read: " + messages.explain(e));
    }
    return metadata;
}

bool PictureMetadata::empty() const { return !data_; }

const std::string& PictureMetadata::problem() const { return problem_; }

bool PictureMetadata::has_profile() const { return data_ && !data_->profile.empty(); }

std::string_view PictureMetadata::conversion_profile() const {
    return data_ ? std::string_view(data_->converted_from) : std::string_view();
}

std::optional<QByteArray> PictureMetadata::written_into(const QByteArray& encoded, QSize size,
                                                        std::string& problems) const {
    const Exiv2Messages messages;
    const unsigned present = data_ ? kinds_in(*data_) : 0;
    static const Data nothing;
    const Data& data = data_ ? *data_ : nothing;
    try {
        QByteArray written = write_kinds(encoded, size, data, present);
        // Exiv2 leaves out in silence what a format cannot take (Exif tags beyond JPEG's segment
        // size, ...); only its warnings tell.
        append(problems, messages.text());
        return written;
    } catch (const std::exception&) {
        // Try each kind on its own, so that one this format cannot take (an Exif block beyond
        // JPEG's segment size, a damaged profile, ...) does not keep the others out.
    }
    std::optional<QByteArray> best;
    unsigned kept = 0;
    for (const KindName& kind : KINDS) {
        if (!(present & kind.kind)) continue;
        const Exiv2Messages kind_messages;
        try {
            best = write_kinds(encoded, size, data, kept | kind.kind);
            kept |= kind.kind;
        } catch (const std::exception& e) {
            append(problems, std::string(kind.name) + " not copied: " + kind_messages.explain(e));
        }
    }
    if (kept == 0) {
        try {
            best = write_kinds(encoded, size, data, 0);
        } catch (const std::exception&) {
            // The caller encodes the picture again, without a stand-in profile.
        }
    }
    return best;
}

}  // namespace orv
