#include "engine/metadata.h"

#include "core/safe_files.h"
#include "engine/metadata_extract.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace orv {
namespace fs = std::filesystem;

struct PictureMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    std::string profile;  // the ICC profile's bytes as the photo holds them
};

namespace {

std::string shown(const fs::path& file) {
    const std::u8string text = file.u8string();
    return std::string(text.begin(), text.end());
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

// ---- Reading ---------------------------------------------------------------------------------------

// The photo's metadata blocks within the limits (engine/metadata_extract.h). Throws
// std::runtime_error with the reason when the photo cannot be read.
MetadataExtract extract_from(const fs::path& photo) {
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
    return extract_metadata(device, shown(photo));
}

// ---- Adjusting to the result ---------------------------------------------------------------------

// Keys that state the picture's width and height, each set to the result's size where present.
struct SizeKeys {
    const char* width;
    const char* height;
};
constexpr SizeKeys EXIF_SIZE_KEYS[] = {{"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"},
                                       {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"}};
constexpr SizeKeys XMP_SIZE_KEYS[] = {{"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"},
                                      {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength"}};

Exiv2::ExifData exif_for_result(Exiv2::ExifData exif, QSize size) {
    Exiv2::ExifThumb(exif).erase();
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

// IPTC as XMP's IPTC fields, for formats without a place for IPTC. What the XMP already says wins,
// since programs that write both keep XMP as the fuller record.
void add_iptc_as_xmp(Exiv2::XmpData& xmp, const Exiv2::IptcData& iptc) {
    Exiv2::XmpData converted;
    Exiv2::copyIptcToXmp(iptc, converted);
    for (const Exiv2::Xmpdatum& datum : converted)
        if (xmp.findKey(Exiv2::XmpKey(datum.key())) == xmp.end()) xmp.add(datum);
}

// ---- Writing ---------------------------------------------------------------------------------------

enum Kind : unsigned { PROFILE = 1, EXIF = 2, XMP = 4, IPTC = 8 };
struct KindName {
    Kind kind;
    const char* name;
};
constexpr KindName KINDS[] = {{PROFILE, "colour profile"}, {EXIF, "Exif"}, {XMP, "XMP"}, {IPTC, "IPTC"}};

unsigned kinds_in(const PictureMetadata::Data& data) {
    unsigned kinds = 0;
    if (!data.profile.empty()) kinds |= PROFILE;
    if (!data.exif.empty()) kinds |= EXIF;
    if (!data.xmp.empty()) kinds |= XMP;
    if (!data.iptc.empty()) kinds |= IPTC;
    return kinds;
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
    image->setExifData(kinds & EXIF ? exif_for_result(data.exif, size) : Exiv2::ExifData());
    Exiv2::XmpData xmp;
    if (kinds & XMP) xmp = xmp_for_result(data.xmp, size);
    image->clearIptcData();
    if (kinds & IPTC) {
        if (image->mimeType() == "image/webp") add_iptc_as_xmp(xmp, data.iptc);
        else image->setIptcData(data.iptc);
    }
    image->setXmpData(xmp);
    image->writeMetadata();

    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) throw std::runtime_error("the written picture cannot be read back");
    QByteArray written(qsizetype(io.size()), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(written.data()), long(written.size()));
    io.close();
    if (read != long(written.size())) throw std::runtime_error("the written picture cannot be read back");
    return written;
}

}  // namespace

PictureMetadata PictureMetadata::read_from(const fs::path& photo) {
    PictureMetadata metadata;
    const Exiv2Messages messages;
    try {
        const MetadataExtract extract = extract_from(photo);
        metadata.problem_ = extract.left_out;
        if (extract.file.empty()) return metadata;  // none, or a format without any
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(extract.file.data()), long(extract.file.size()));
        auto data = std::make_shared<Data>();
        try {
            image->readMetadata();
        } catch (const std::exception& e) {
            // Damage in one part (a profile, say) keeps out only what comes after it: the parts
            // read before are whole and still go to the result.
            append(metadata.problem_, "the metadata of " + shown(photo) + " cannot be read in full: " + messages.explain(e));
        }
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* profile = image->iccProfile();
            data->profile.assign(reinterpret_cast<const char*>(profile->pData_), std::size_t(profile->size_));
        }
        if (kinds_in(*data) != 0) metadata.data_ = std::move(data);
    } catch (const std::exception& e) {
        append(metadata.problem_, "the metadata of " + shown(photo) + " cannot be read: " + messages.explain(e));
    }
    return metadata;
}

bool PictureMetadata::empty() const { return !data_; }

const std::string& PictureMetadata::problem() const { return problem_; }

bool PictureMetadata::has_profile() const { return data_ && !data_->profile.empty(); }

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
