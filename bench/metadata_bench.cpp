// Reading a photo's metadata (PictureMetadata::read_from) and writing it into a result
// (written_into) for XMP packets of the shapes Exiv2 is slow on, each just inside the limits of
// metadata/metadata_extract.h and, for the quadratic ones, well beyond them (left out at once).
// The photo is a 64 x 48 PNG with a colour profile and the packet in an iTXt chunk. Counters:
// the packet's bytes and nodes.
//   build/bin/metadata_bench
//   build/bin/metadata_bench --benchmark_filter=Read/side_by_side
#include "metadata/metadata.h"
#include "picture/picture_io.h"
#include "metadata/metadata_extract.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

std::string n(std::uint64_t i) { return std::to_string(i); }

const std::string T = "xmlns:t=\"http://example.com/t/\"";

std::string packet(const std::string& descriptions) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           descriptions + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

std::string side_by_side(std::uint64_t count) {
    std::string d = "<rdf:Description rdf:about=\"\" " + T;
    for (std::uint64_t i = 0; i < count; ++i) d += " t:a" + n(i) + "=\"1\"";
    return d + "/>";
}

// Array items of four fields each, as a history of saves holds them.
std::string structs(std::uint64_t nodes) {
    std::string d = "<rdf:Description rdf:about=\"\" " + T + "><t:history><rdf:Seq>";
    for (std::uint64_t i = 0; i < nodes / 5; ++i)
        d += "<rdf:li t:action=\"saved\" t:id=\"xmp.iid:" + n(i) + "\" t:when=\"2024-05-01T10:00:00\" t:agent=\"Editor\"/>";
    return d + "</rdf:Seq></t:history></rdf:Description>";
}

std::string items(std::uint64_t count) {
    std::string d = "<rdf:Description rdf:about=\"\" " + T + "><t:keywords><rdf:Bag>";
    for (std::uint64_t i = 0; i < count; ++i) d += "<rdf:li>k" + n(i) + "</rdf:li>";
    return d + "</rdf:Bag></t:keywords></rdf:Description>";
}

std::string namespaces(std::uint64_t count) {
    std::string d;
    for (std::uint64_t i = 0; i < count; ++i)
        d += "<rdf:Description rdf:about=\"\" xmlns:n" + n(i) + "=\"http://example.com/" + n(i) + "/\" n" + n(i) + ":a=\"1\"/>";
    return d;
}

std::string one_value(std::uint64_t bytes) {
    return "<rdf:Description rdf:about=\"\" " + T + " t:v=\"" + std::string(bytes, 'v') + "\"/>";
}

// Items at the end of a chain of 100 structures with 200-character names: long paths.
std::string long_paths(std::uint64_t count) {
    const std::string name = "t:" + std::string(200, 'n');
    std::string d = "<rdf:Description rdf:about=\"\" " + T + ">";
    for (int i = 0; i < 100; ++i) d += "<" + name + n(i) + " rdf:parseType=\"Resource\">";
    d += "<t:list><rdf:Bag>";
    for (std::uint64_t i = 0; i < count; ++i) d += "<rdf:li>" + n(i) + "</rdf:li>";
    d += "</rdf:Bag></t:list>";
    for (int i = 99; i >= 0; --i) d += "</" + name + n(i) + ">";
    return d + "</rdf:Description>";
}

std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : body) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(std::uint32_t(data.size())) + body + be32(~crc);
}

QByteArray png_with_profile(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(100, 150, 200));
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(picture);
    return bytes;
}

// A 64 x 48 PNG photo with a profile and the packet, in a temporary folder.
std::string photo_with(const std::string& xmp) {
    static QTemporaryDir folder;
    static int count = 0;
    const std::string file = folder.filePath(QString("photo-%1.png").arg(++count)).toStdString();
    const std::string png = png_with_profile(64, 48).toStdString();
    const std::string itxt = png_chunk("iTXt", std::string("XML:com.adobe.xmp") + std::string(5, '\0') + xmp);
    std::ofstream(file, std::ios::binary) << png.substr(0, 33) << itxt << png.substr(33);  // after the header chunk
    return file;
}

void count_packet(benchmark::State& state, const std::string& xmp) {
    const orv::XmpShape shape = orv::xmp_shape(xmp);
    state.counters["packet_bytes"] = double(shape.bytes);
    state.counters["nodes"] = double(shape.nodes);
}

void BM_Read(benchmark::State& state, const std::string& descriptions) {
    const std::string xmp = packet(descriptions);
    const std::string file = photo_with(xmp);
    for (auto _ : state) benchmark::DoNotOptimize(orv::read_photo_metadata(file));
    const orv::PictureMetadata metadata = orv::read_photo_metadata(file);
    if (!metadata.problem().empty()) state.SetLabel("left out");
    count_packet(state, xmp);
}

void BM_Write(benchmark::State& state, const std::string& descriptions) {
    const std::string xmp = packet(descriptions);
    const orv::PictureMetadata metadata = orv::read_photo_metadata(photo_with(xmp));
    if (!metadata.problem().empty()) state.SkipWithError("left out when read");
    const QByteArray result = png_with_profile(256, 192);
    for (auto _ : state) {
        std::string problems;
        benchmark::DoNotOptimize(metadata.written_into(result, QSize(256, 192), problems));
    }
    count_packet(state, xmp);
}

using orv::XMP_MAX_BYTES;
using orv::XMP_MAX_LOOKUPS;
using orv::XMP_MAX_NAMESPACES;
using orv::XMP_MAX_NODES;

// Properties side by side under one parent whose name comparisons just stay within the limit.
const std::uint64_t WIDEST = std::uint64_t(std::sqrt(double(XMP_MAX_LOOKUPS)));

// Just inside each limit (a packet's own namespaces x and rdf count too; every description's
// attributes add to the properties side by side at the top).
#define AT_THE_LIMITS(BM)                                                                                            \
    BENCHMARK_CAPTURE(BM, side_by_side, side_by_side(WIDEST))->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(BM, few_above_many, side_by_side(650) + structs(XMP_MAX_NODES - 700))->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM, struct_items, structs(XMP_MAX_NODES - 5))->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_CAPTURE(BM, items, items(XMP_MAX_NODES - 1))->Unit(benchmark::kMillisecond);                          \
    BENCHMARK_CAPTURE(BM, namespaces, namespaces(XMP_MAX_NAMESPACES - 2))->Unit(benchmark::kMillisecond);           \
    BENCHMARK_CAPTURE(BM, bytes, one_value(XMP_MAX_BYTES - 400))->Unit(benchmark::kMillisecond);                    \
    BENCHMARK_CAPTURE(BM, long_paths, long_paths(740))->Unit(benchmark::kMillisecond);                              \
    BENCHMARK_CAPTURE(BM, all_at_once,                                                                              \
                      "<rdf:Description rdf:about=\"\" " + T + " t:v=\"" + std::string(XMP_MAX_BYTES / 2, 'v') + "\"/>" + \
                          side_by_side(500) + structs(XMP_MAX_NODES - 600) + namespaces(XMP_MAX_NAMESPACES / 2))   \
        ->Unit(benchmark::kMillisecond);

AT_THE_LIMITS(BM_Read)
AT_THE_LIMITS(BM_Write)
// Beyond: what the slow shapes cost when they are left out (Exiv2 took seconds to minutes).
BENCHMARK_CAPTURE(BM_Read, side_by_side_25000, side_by_side(25000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, side_by_side_50000, side_by_side(50000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, namespaces_5000, namespaces(5000))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
