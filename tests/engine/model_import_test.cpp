/*
 * Checks the conversion of PyTorch weight files, in both the zip and the legacy format, into ONNX
 * model bytes, and the refusals of files the converter must not accept. Fixture files are read
 * from ORV_ENGINE_FIXTURES/pytorch. run_model runs the converted bytes with ONNX Runtime so its
 * output can be compared with the float dumps PyTorch produced. The editing helpers damage a
 * fixture in one of two ways: a pickle edit is spliced into a legacy file directly, or applied to
 * data.pkl with the zip written again by write_zip, while container edits change the archive's raw
 * bytes. expect_refused then requires a one-line ModelImportError naming the reason, and the last
 * test flips and truncates bytes to show that no other exception escapes.
 */
#include "engine/model_import.h"

#include "engine/pytorch_weights.h"
#include "engine/stored_zip.h"
#include "tests/engine/engine_fixtures.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace orv {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// Made by tools/make_pytorch_fixtures.py with PyTorch 1.13: a network of F = 8, N = 1 saved as
// the authors save theirs, and what PyTorch computes with it.
constexpr int FIXTURE_FEATURES = 8;

// Reads the whole file through test::read_file as a string, then copies it byte for byte, so zero
// bytes and bytes of 0x80 or more pass through unchanged.
Bytes fixture(const std::string& name) {
    const std::string text = test::read_file(fs::path(ORV_ENGINE_FIXTURES) / "pytorch" / name);
    return Bytes(text.begin(), text.end());
}

// Takes the file as raw floats in the machine's byte order; leftover bytes that do not fill a
// float are dropped, so a 10-byte file gives 2 floats.
std::vector<float> floats(const std::string& name) {
    const Bytes bytes = fixture(name);
    std::vector<float> values(bytes.size() / sizeof(float));
    // memcpy instead of a pointer cast, so the byte buffer's alignment and type never matter.
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The string_view is built from a C string literal at each call site, so the text ends at its
// first zero byte; the literals passed here contain none.
Bytes from_text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The model's output for a 1 x 3 x height x width input, run from the bytes in memory on the CPU.
std::vector<float> run_model(const Bytes& model, const std::vector<float>& input, std::int64_t height, std::int64_t width) {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    // The session is built from the model bytes in memory with the shared runtime environment, so
    // no file is written.
    Ort::Session session(orv_runtime_env(), model.data(), model.size(), options);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::int64_t shape[] = {1, 3, height, width};
    // CreateTensor wraps a caller's buffer without copying and needs a non-const pointer, so a
    // local copy is made and must outlive Run.
    std::vector<float> in = input;
    Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, in.data(), in.size(), shape, 4);
    const char* input_name = "input";
    const char* output_name = "output";
    auto outputs = session.Run(Ort::RunOptions{nullptr}, &input_name, &tensor, 1, &output_name, 1);
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    // The network enlarges each spatial side by 4, e.g. a 32 x 40 input must come back as 1 x 3 x
    // 128 x 160.
    EXPECT_EQ(info.GetShape(), (std::vector<std::int64_t>{1, 3, 4 * height, 4 * width}));
    const float* data = outputs[0].GetTensorData<float>();
    // Copied out before `outputs` is destroyed, since the data pointer belongs to the output
    // tensor.
    return std::vector<float>(data, data + info.GetElementCount());
}

// Largest absolute element difference; a size mismatch is reported but the shorter length is still
// compared, and two empty vectors give 0.
float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    float most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// ---- Editing fixtures -----------------------------------------------------------------------------

// Searches compare bytes as unsigned: a char of 0x80 or more is negative.
template <class Iterator>
Iterator search(Iterator from, Iterator end, std::string_view what) {
    // The predicate casts the char to uint8_t before comparing, e.g. '\x80' is -128 as a char but
    // must match the byte 128.
    return std::search(from, end, what.begin(), what.end(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// Replaces the first match at or after `start`, erasing and then inserting so `to` may be longer
// or shorter; on a miss ASSERT_NE returns early and leaves the bytes unchanged.
void replace_first(Bytes& bytes, std::string_view from, std::string_view to, std::size_t start = 0) {
    const auto at = search(bytes.begin() + std::ptrdiff_t(start), bytes.end(), from);
    ASSERT_NE(at, bytes.end()) << "fixture lacks " << from;
    const auto offset = at - bytes.begin();
    bytes.erase(at, at + std::ptrdiff_t(from.size()));
    bytes.insert(bytes.begin() + offset, to.begin(), to.end());
}

// On a miss the failure is recorded and bytes.size() is returned, so callers that offset from it
// go on without a valid position.
std::size_t find(const Bytes& bytes, std::string_view what, std::size_t start = 0) {
    const auto at = search(bytes.begin() + std::ptrdiff_t(start), bytes.end(), what);
    EXPECT_NE(at, bytes.end()) << "fixture lacks " << what;
    return std::size_t(at - bytes.begin());
}

// Writes the low `count` bytes of value little-endian at `at`, e.g. 0x0102 with count 2 writes 02
// then 01; at + count must lie within bytes.
void put_le(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// A pickle BINUNICODE op: 'X', the UTF-8 length as four little-endian bytes, then the text, e.g.
// "../x" gives 'X', 4, 0, 0, 0, then "../x".
std::string binunicode(std::string_view text) {
    std::string op = "X";
    for (int i = 0; i < 4; ++i) op += char(text.size() >> (8 * i));
    return op + std::string(text);
}

// A stored zip written plainly: sizes in the local headers, no padding, optionally the zip64 end
// records PyTorch writes for large archives.
Bytes write_zip(const std::vector<std::pair<std::string, Bytes>>& entries, bool zip64) {
    // Emits each local header with the entry's data right after it, then the central directory,
    // then optionally the zip64 end record and its locator, then the classic end record; every
    // entry uses method 0 (stored) with both sizes equal to the data size.
    Bytes out, directory;
    auto u16 = [](Bytes& b, std::uint64_t v) { for (int i = 0; i < 2; ++i) b.push_back(std::uint8_t(v >> (8 * i))); };
    auto u32 = [](Bytes& b, std::uint64_t v) { for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i))); };
    auto u64 = [](Bytes& b, std::uint64_t v) { for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i))); };
    for (const auto& [name, data] : entries) {
        // The same CRC goes into the local header and the directory entry, so a reader that checks
        // either one accepts the entry.
        const std::uint32_t crc = std::uint32_t(crc32_z(0, data.data(), data.size()));
        // The local header's offset, recorded for the directory entry's last field.
        const std::size_t local = out.size();
        // Signature, version needed 20, flags 0, method 0, time and date 0, CRC; then compressed
        // and uncompressed size, name length, and extra length 0.
        u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 0), u32(out, 0), u32(out, crc);
        u32(out, data.size()), u32(out, data.size()), u16(out, name.size()), u16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        // Directory entry: version made by and needed, flags, method, time and date, CRC, both
        // sizes, name length, and extra, comment, disk and internal attribute fields all 0.
        u32(directory, 0x02014b50), u16(directory, 20), u16(directory, 20), u16(directory, 0), u16(directory, 0);
        u32(directory, 0), u32(directory, crc), u32(directory, data.size()), u32(directory, data.size());
        u16(directory, name.size()), u16(directory, 0), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        // External attributes 0, then the offset of this entry's local header.
        u32(directory, 0), u32(directory, local);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    // Where the directory starts, needed by both end records.
    const std::size_t directory_at = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    if (zip64) {
        const std::size_t record = out.size();
        // Zip64 end record: 44 is the size of the bytes after this size field, version 45, disk
        // numbers 0, entry counts, directory size and offset; the locator after it points back to
        // the record's offset and counts 1 disk.
        u32(out, 0x06064b50), u64(out, 44), u16(out, 45), u16(out, 45), u32(out, 0), u32(out, 0);
        u64(out, entries.size()), u64(out, entries.size()), u64(out, directory.size()), u64(out, directory_at);
        u32(out, 0x07064b50), u32(out, 0), u64(out, record), u32(out, 1);
    }
    // With zip64 the 16-bit counts and 32-bit size and offset hold all-ones, which sends a reader
    // to the zip64 record; without it they hold the real values.
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, zip64 ? 0xffff : entries.size());
    u16(out, zip64 ? 0xffff : entries.size()), u32(out, zip64 ? 0xffffffff : directory.size());
    u32(out, zip64 ? 0xffffffff : directory_at), u16(out, 0);
    return out;
}

// A zip whose entries all end at the same byte, each entry's data holding the local headers of
// the entries after it, every CRC correct: checking each entry reads the shared bytes again.
Bytes overlapping_zip(int count, std::size_t payload) {
    // Writes every local header back to back, then one payload, so the data of entry i runs from
    // just after its own header to the payload's end. With count 3 and names of 8 characters, the
    // headers take 38 bytes each at 0, 38 and 76, the payload starts at 114, and the entries hold
    // 1076, 1038 and 1000 bytes, nearly all of them shared.
    auto u16 = [](Bytes& b, std::uint64_t v) { for (int i = 0; i < 2; ++i) b.push_back(std::uint8_t(v >> (8 * i))); };
    auto u32 = [](Bytes& b, std::uint64_t v) { for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i))); };
    Bytes out, directory;
    std::vector<std::size_t> locals;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("f/data/" + std::to_string(i));
        locals.push_back(out.size());
        // Sizes and CRC 0, as with a data descriptor: the reader takes them from the directory.
        u32(out, 0x04034b50), u16(out, 20), u16(out, 8), u16(out, 0), u32(out, 0), u32(out, 0);
        u32(out, 0), u32(out, 0), u16(out, names.back().size()), u16(out, 0);
        out.insert(out.end(), names.back().begin(), names.back().end());
    }
    // The payload is filled with one repeated byte after the last header.
    out.resize(out.size() + payload, 0x5a);
    for (int i = 0; i < count; ++i) {
        // Data starts after the fixed 30-byte local header and the name, since no extra field is
        // written.
        const std::size_t data = locals[std::size_t(i)] + 30 + names[std::size_t(i)].size();
        // Every entry's size reaches the end of the payload, which is what makes the ranges
        // overlap.
        const std::size_t size = out.size() - data;
        u32(directory, 0x02014b50), u16(directory, 20), u16(directory, 20), u16(directory, 8), u16(directory, 0);
        // The CRC covers exactly the entry's range, headers included, so each entry checks out on
        // its own and only the overlap can be refused.
        u32(directory, 0), u32(directory, crc32_z(0, out.data() + data, size)), u32(directory, size), u32(directory, size);
        u16(directory, names[std::size_t(i)].size()), u16(directory, 0), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        u32(directory, 0), u32(directory, locals[std::size_t(i)]);
        directory.insert(directory.end(), names[std::size_t(i)].begin(), names[std::size_t(i)].end());
    }
    const std::size_t directory_at = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    // A single-disk end record; the same count fills both entry-count fields.
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, count), u16(out, count);
    u32(out, directory.size()), u32(out, directory_at), u16(out, 0);
    return out;
}

// The fixture's zip entries, one of them changed by `edit`, written again with valid CRCs.
Bytes edit_zip_entry(const Bytes& archive, const std::string& suffix, const std::function<void(Bytes&)>& edit) {
    std::vector<std::pair<std::string, Bytes>> entries;
    bool found = false;
    for (const zip::Entry& entry : zip::read_stored_zip(archive)) {
        Bytes data(entry.data.begin(), entry.data.end());
        // The comma runs the edit first, then marks that an entry matched.
        if (entry.name.ends_with(suffix)) edit(data), found = true;
        entries.emplace_back(entry.name, std::move(data));
    }
    EXPECT_TRUE(found) << suffix;
    // Fresh CRCs are computed from the edited data, so the converter sees a valid archive and only
    // the pickle's content is at fault.
    return write_zip(entries, false);
}

// The main pickle is edited in place in a legacy file, and in data.pkl of a zip file.
enum class Format { Zip, Legacy };
const char* format_name(Format format) { return format == Format::Zip ? "zip" : "legacy"; }
// The zip and legacy fixtures hold the same network, which the first test checks.
Bytes base_fixture(Format format) { return fixture(format == Format::Zip ? "compact-zip.pth" : "compact-legacy.pth"); }

using PickleEdit = std::function<void(Bytes& pickle)>;

// The legacy branch finds the main pickle by its opening bytes (protocol 2, an empty dict, the key
// "params") and hands the edit only the bytes from there on.
Bytes with_pickle_edit(Format format, const PickleEdit& edit) {
    Bytes file = base_fixture(format);
    if (format == Format::Zip) return edit_zip_entry(file, "/data.pkl", edit);
    // From the main pickle on, which holds the first occurrence of everything the edits look for.
    const std::size_t main = find(file, "\x80\x02}q\x00X\x06\x00\x00\x00params"s);
    // Edits may change the length, so the tail is edited as a copy and spliced back onto the
    // unchanged prefix.
    Bytes rest(file.begin() + std::ptrdiff_t(main), file.end());
    edit(rest);
    file.resize(main);
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

// The first storage's key, as the first BINUNICODE after "torch FloatStorage" and its BINPUT.
PickleEdit storage_key(std::string_view key) {
    // key is a string_view, so the text it views must outlive the returned edit; the callers pass
    // string literals.
    return [key](Bytes& pickle) {
        // Finds the first FloatStorage global, then skips its two-byte BINPUT to reach the storage
        // key, which must be a BINUNICODE op.
        const std::size_t type = find(pickle, "torch\nFloatStorage\n");
        const std::size_t text = type + std::strlen("torch\nFloatStorage\n") + 2;
        ASSERT_EQ(pickle[text], 'X');
        std::uint32_t length = 0;
        // Reads the old key's length so the whole old op, 'X', 4 length bytes and the text, can be
        // erased; for a key "0" that is 6 bytes.
        std::memcpy(&length, &pickle[text + 1], 4);
        const std::string op = binunicode(key);
        pickle.erase(pickle.begin() + std::ptrdiff_t(text), pickle.begin() + std::ptrdiff_t(text + 5 + length));
        // The new key may differ in length, which the splice in with_pickle_edit allows.
        pickle.insert(pickle.begin() + std::ptrdiff_t(text), op.begin(), op.end());
    };
}

// from and to are copied into the edit, so it stays valid after the caller's strings are gone.
PickleEdit replace(std::string from, std::string to) {
    return [from, to](Bytes& pickle) { replace_first(pickle, from, to); };
}

// LONG1 of 2^40, in place of a small integer.
const std::string TWO_TO_40 = "\x8a\x06\x00\x00\x00\x00\x00\x01"s;
// The shape and strides of body.0.weight, 8 x 3 x 3 x 3: the first such tuples in the pickle.
const std::string FIRST_SHAPE = "(K\x08K\x03K\x03K\x03t";

// ---- Converting ---------------------------------------------------------------------------------

class ModelImport : public ::testing::Test {
protected:
    // The runtime is loaded once for the suite; each test then calls test::require_runtime before
    // it runs.
    static void SetUpTestSuite() { test::load_runtime(); }
    void SetUp() override { test::require_runtime(); }
};

// Conversion must depend only on the entries' names and data: the legacy file and both rewritten
// zips must give bytes equal to the fixture zip's model.
TEST_F(ModelImport, BothFormatsAndAnyZipLayoutGiveTheSameModel) {
    const Bytes archive = fixture("compact-zip.pth");
    const Bytes from_zip = onnx_model_from_pytorch_weights(archive);
    EXPECT_EQ(from_zip, onnx_model_from_pytorch_weights(fixture("compact-legacy.pth")));
    // The same entries without data descriptors or padding, with and without zip64 end records.
    std::vector<std::pair<std::string, Bytes>> entries;
    // The entries are copied out of the archive, because write_zip needs owned bytes.
    for (const zip::Entry& entry : zip::read_stored_zip(archive))
        entries.emplace_back(entry.name, Bytes(entry.data.begin(), entry.data.end()));
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain zip");
        EXPECT_EQ(from_zip, onnx_model_from_pytorch_weights(write_zip(entries, zip64)));
    }
}

// Compares the converted model with the output PyTorch computed on the same input, to within 1e-5
// per value.
TEST_F(ModelImport, TheConvertedModelComputesWhatPyTorchComputes) {
    const Bytes model = onnx_model_from_pytorch_weights(fixture("compact-zip.pth"));
    // 6 x 8: a width equal to F, where a PReLU slope broadcast over the width would still run.
    const struct { std::string size; std::int64_t height, width; } cases[] = {{"32x40", 32, 40}, {"6x8", 6, FIXTURE_FEATURES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // File names are built from the case size, e.g. "input-6x8.f32" and "output-6x8.f32".
        const std::vector<float> output = run_model(model, floats("input-" + c.size + ".f32"), c.height, c.width);
        EXPECT_LE(max_difference(output, floats("output-" + c.size + ".f32")), 1e-5f);
    }
}

// The ema fixture must match its ema output and differ from the params output by more than 1e-2,
// so the test can tell which of the two dictionaries was used.
TEST_F(ModelImport, ParamsEmaWinsOverParams) {
    const Bytes model = onnx_model_from_pytorch_weights(fixture("compact-ema.pth"));
    const std::vector<float> output = run_model(model, floats("input-6x8.f32"), 6, 8);
    EXPECT_LE(max_difference(output, floats("ema-output-6x8.f32")), 1e-5f);
    EXPECT_GT(max_difference(output, floats("output-6x8.f32")), 1e-2f);  // params would give this
}

// Recognition uses only the first bytes: an empty input, a bare zip end-record signature, an ONNX
// start and 8 bytes of the legacy fixture must all be rejected.
TEST(ModelImportRecognition, KnowsPyTorchFilesByTheirFirstBytes) {
    EXPECT_TRUE(looks_like_pytorch_weights(fixture("compact-zip.pth")));
    EXPECT_TRUE(looks_like_pytorch_weights(fixture("compact-legacy.pth")));
    EXPECT_FALSE(looks_like_pytorch_weights({}));
    EXPECT_FALSE(looks_like_pytorch_weights(from_text("PK\x05\x06")));               // an empty zip
    EXPECT_FALSE(looks_like_pytorch_weights(from_text("\x08\x08\x12\x04orv")));       // an ONNX model's start
    const Bytes legacy = fixture("compact-legacy.pth");
    EXPECT_FALSE(looks_like_pytorch_weights(Bytes(legacy.begin(), legacy.begin() + 8)));  // half the magic number
}

// ---- Refusals -----------------------------------------------------------------------------------

void expect_refused(const Bytes& file, const std::string& reason) {
    // Passes only when ModelImportError is thrown with a single-line message that starts "the
    // weight file" and contains `reason`; any other exception escapes to gtest, which counts it as
    // a failure.
    try {
        onnx_model_from_pytorch_weights(file);
        ADD_FAILURE() << "converted, expected: " << reason;
    } catch (const ModelImportError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(reason), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_TRUE(what.starts_with("the weight file")) << what;
    }
}

// Each edit replaces bytes at their first occurrence in the main pickle, so a `from` must first
// appear where the damage is meant; lengths may change because of the splice in with_pickle_edit.
TEST(ModelImportRefusal, HostileOrBrokenPicklesInEitherFormat) {
    // A case's name labels the trace, its edit damages the pickle, and its reason is a substring
    // the refusal message must contain.
    const struct {
        const char* name;
        PickleEdit edit;
        const char* reason;
    } cases[] = {
        {"a call to os.system", replace("collections\nOrderedDict\n", "os\nsystem\n"),
         "the weight file calls os.system, which is not a tensor"},
        {"double storage", replace("torch\nFloatStorage\n", "torch\nDoubleStorage\n"),
         "holds torch.DoubleStorage tensors; only 32-bit floats (torch.FloatStorage) are supported"},
        {"half storage", replace("torch\nFloatStorage\n", "torch\nHalfStorage\n"), "holds torch.HalfStorage tensors"},
        {"a pickled module", replace("collections\nOrderedDict\n", "torch.nn.modules.conv\nConv2d\n"),
         "holds a pickled program object (torch.nn.modules.conv.Conv2d), not only weights"},
        {"a protocol 4 opcode", replace("}q\x00"s, "}\x94"), "uses pickle opcode 0x94 at byte 3"},
        {"a memo index never stored", replace("h\x02", "h\xc8"), "reads memo index 200, never stored"},
        {"a memo index past the limit", replace("q\x00"s, "r\xff\xff\xff\x7f"), "uses memo index 2147483647, above the limit"},
        {"a stack too deep", replace("\x80\x02", "\x80\x02" + std::string(2000, '(')), "nests deeper than 1024"},
        {"an unterminated global", replace("collections\nOrderedDict\n", "collections" + std::string(300, 'x')),
         "has an unterminated or overlong name"},
        {"two values left at STOP", replace("}q\x00"s, "}}."), "ends with 2 values and 0 marks on its stack, not one value"},
        {"the storage key ../x", storage_key("../x"), "names a storage \"../x\", which is not a plain number"},
        {"a storage key with a drive", storage_key("C:\\x"), "names a storage \"C:\\x\", which is not a plain number"},
        {"a storage of 2^40 floats", replace("K\xd8", TWO_TO_40), "has 864 bytes of data for body.0.weight, not 1099511627776 floats"},
        {"a tensor of 2^40 elements", replace(FIRST_SHAPE, "(" + TWO_TO_40 + "K\x03K\x03K\x03t"),
         "has tensors of more values than its"},
        {"an offset past the storage", replace("QK\x00"s, "QK\x01"), "has a tensor body.0.weight that reaches past its storage"},
        {"a size past the storage", replace(FIRST_SHAPE, "(K\x09K\x03K\x03K\x03t"), "has a tensor body.0.weight that reaches past its storage"},
        {"a view repeating its storage", replace(FIRST_SHAPE + "q\x0b(K\x1b", "(J\xa0\x86\x01\x00K\x03K\x03K\x03tq\x0b(K\x00"s),
         "has tensors of more values than its"},
        {"a negative stride", replace("(K\x1bK\x09K\x03K\x01t", "(J\xff\xff\xff\xffK\x09K\x03K\x01t"), "has a negative tensor stride"},
        {"a missing key", replace("body.4.bias", "body.3.bias"), "the weight file lacks body.4.bias"},
        {"an extra key", replace("body.0.bias", "head.0.bias"), "holds head.0.bias, which the compact network does not have"},
        {"a bias beside a PReLU", replace("q\x47u}", "q\x47" + binunicode("body.1.bias") + "h\x0fu}"),
         "holds body.1.bias, which the compact network does not have"},
        {"a wrong shape", replace(FIRST_SHAPE, "(K\x08K\x01K\x03K\x03t"),
         "has body.0.weight of shape 8 x 1 x 3 x 3 where the compact network needs 8 x 3 x 3 x 3"},
        {"neither params nor params_ema", replace("params", "paramz"), "holds neither params_ema nor params"},
        {"params_ema that is not a dict", replace("}q\x00"s, "}q\x00"s + binunicode("params_ema") + "K\x01s"),
         "holds params_ema, which is not a dictionary of weights"},
    };
    // Every case runs against both formats, so the same pickle checks must hold whether the pickle
    // came from data.pkl or from the legacy stream.
    for (const Format format : {Format::Zip, Format::Legacy}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(format_name(format)) + ": " + c.name);
            // A fresh base fixture is read and edited for every case, so no case sees another's
            // damage.
            expect_refused(with_pickle_edit(format, c.edit), c.reason);
        }
    }
}


// Where an entry's data lies in its archive.
std::size_t data_offset(const Bytes& archive, const std::string& suffix) {
    for (const zip::Entry& entry : zip::read_stored_zip(archive))
        if (entry.name.ends_with(suffix)) return std::size_t(entry.data.data() - archive.data());
    ADD_FAILURE() << "no entry " << suffix;
    return 0;
}

// from and to must have the same length so no offsets shift; copy returns the position after the
// replaced bytes, so the search resumes there and cannot match inside its own replacement.
void replace_all(Bytes& bytes, std::string_view from, std::string_view to) {
    ASSERT_EQ(from.size(), to.size());
    for (auto at = bytes.begin(); (at = search(at, bytes.end(), from)) != bytes.end();)
        at = std::copy(to.begin(), to.end(), at);
}

using Edit = std::function<void(Bytes&)>;

// An entry's name appears in its local header and in its directory entry, so replace_all renames
// both at once.
Edit rename_entry(std::string from, std::string to) {  // in the local header and the directory
    return [from, to](Bytes& file) { replace_all(file, from, to); };
}

// Edits an entry's content through edit_zip_entry, so the archive is rewritten with fresh CRCs and
// only the content is damaged.
Edit in_entry(std::string suffix, std::function<void(Bytes&)> edit) {
    return [suffix, edit](Bytes& file) { file = edit_zip_entry(file, suffix, edit); };
}

// Writes the float in the machine's byte order; at + 4 must lie within bytes.
void put_float(Bytes& bytes, std::size_t at, float value) { std::memcpy(&bytes[at], &value, sizeof value); }

// The legacy file's list of storage keys, after the main pickle.
std::size_t legacy_key_list(const Bytes& file) { return find(file, "\x80\x02]q\x00("s); }
// The key list ends with APPENDS and STOP ("e."), so +2 is the first storage's start; the cases
// below overwrite 8 bytes there as that storage's size and put floats after it.
std::size_t legacy_first_storage(const Bytes& file) { return find(file, "e.", legacy_key_list(file)) + 2; }

// Each case starts from a fresh base fixture and changes its raw bytes, so unless in_entry rewrote
// the archive, CRCs and offsets stay as the damage left them.
TEST(ModelImportRefusal, BrokenContainers) {
    const float nan = std::nanf("");
    const float infinity = INFINITY;
    // In the zip cases, byte 8 of the first local header is its method; in a directory entry, byte
    // 8 holds the flags, whose bit 0 marks encryption, and byte 10 holds the method.
    const struct {
        const char* name;
        Format format;
        Edit edit;
        const char* reason;
    } cases[] = {
        {"a deflated entry", Format::Zip,
         [](Bytes& f) { f[8] = 8, f[find(f, "PK\x01\x02") + 10] = 8; },
         "has a compressed zip entry compact-zip/data.pkl (method 8); PyTorch stores its entries"},
        {"an encrypted entry", Format::Zip, [](Bytes& f) { f[find(f, "PK\x01\x02") + 8] |= 1; },
         "has an encrypted zip entry compact-zip/data.pkl"},
        {"a bad CRC", Format::Zip, [](Bytes& f) { f[data_offset(f, "/data/6") + 100] ^= 0x20; },
         "has a damaged zip entry compact-zip/data/6 (CRC mismatch)"},
        // PyTorch's archives end with zip64 records, whose offsets then miss by the bytes inserted.
        {"bytes inserted into a storage", Format::Zip,
         [](Bytes& f) { f.insert(f.begin() + std::ptrdiff_t(data_offset(f, "/data/6") + 64), 16, 0); },
         "is a damaged zip archive (bad zip64 end record)"},
        {"half the archive", Format::Zip, [](Bytes& f) { f.resize(f.size() / 2); }, "is not a complete zip archive (no end record)"},
        {"the end record cut", Format::Zip, [](Bytes& f) { f.erase(f.end() - 10, f.end()); }, "is not a complete zip archive (no end record)"},
        {"a missing storage", Format::Zip, rename_entry("compact-zip/data/7", "compact-zip/data/8"),
         "lacks the data of body.4.bias (storage 7)"},
        {"a short storage", Format::Zip, in_entry("/data/7", [](Bytes& d) { d.erase(d.end() - 4, d.end()); }),
         "has 188 bytes of data for body.4.bias, not 48 floats"},
        {"a NaN", Format::Zip, in_entry("/data/0", [nan](Bytes& d) { put_float(d, 20, nan); }),
         "has a value in body.0.weight that is not a finite number"},
        {"an entry name with ..", Format::Zip, rename_entry("compact-zip/data/0", "compact-zip/../a/0"),
         "has a zip entry \"compact-zip/../a/0\" that is not a plain relative path"},
        {"an absolute entry name", Format::Zip, rename_entry("compact-zip/data/0", "/ompact-zip/data/0"),
         "that is not a plain relative path"},
        {"a backslash in an entry name", Format::Zip, rename_entry("compact-zip/data/0", "compact-zip\\data/0"),
         "has a zip entry \"compact-zip\\data/0\" with a forbidden character"},
        {"entries that share their bytes", Format::Zip, [](Bytes& f) { f = overlapping_zip(3, 1000); },
         "has zip entries f/data/0 and f/data/1 that overlap"},
        {"two entries of one name", Format::Zip, rename_entry("compact-zip/data/7", "compact-zip/data/6"),
         "has two zip entries named compact-zip/data/6"},
        {"an entry in another folder", Format::Zip, rename_entry("compact-zip/version", "compact-zi2/version"),
         "has zip entries in more than one folder"},
        {"no version entry", Format::Zip, rename_entry("compact-zip/version", "compact-zip/versiom"),
         "is a zip archive without a version entry"},
        {"a data entry that is no storage", Format::Zip, rename_entry("compact-zip/data/7", "compact-zip/data/x"),
         "has a zip entry compact-zip/data/x that is not a storage"},
        {"bytes after the pickle", Format::Zip, in_entry("/data.pkl", [](Bytes& d) { d.push_back('N'); }),
         "has bytes after the pickle in its data.pkl"},
        {"a storage cut short", Format::Legacy, [](Bytes& f) { f.erase(f.end() - 100, f.end()); }, "ends before the data of storage"},
        {"a storage of 2^40 floats", Format::Legacy, [](Bytes& f) { put_le(f, legacy_first_storage(f), std::uint64_t(1) << 40, 8); },
         "ends before the data of storage"},
        {"bytes after the last storage", Format::Legacy, [](Bytes& f) { f.insert(f.end(), 4, 0); }, "has 4 bytes after its last storage"},
        {"a storage missing from the list", Format::Legacy,
         [](Bytes& f) {
             // Holds a reference into the file, so the assignment below changes the file in place.
             std::uint8_t& digit = f[legacy_key_list(f) + 11];  // the first key's first digit
             // The digit always changes, to '8' if it was '9' and to '9' otherwise, so the list
             // names a storage whose data the file does not hold.
             digit = digit == '9' ? '8' : '9';
         },
         "lacks the data of"},
        {"an infinity", Format::Legacy, [infinity](Bytes& f) { put_float(f, legacy_first_storage(f) + 8 + 4, infinity); },
         "that is not a finite number"},
        {"a big-endian writer", Format::Legacy, [](Bytes& f) { replace_first(f, "little_endian\x71\x02\x88", "little_endian\x71\x02\x89"); },
         "was not written on a little-endian machine"},
        {"another protocol version", Format::Legacy, [](Bytes& f) { replace_first(f, "M\xe9\x03", "M\xea\x03"); },
         "has an unknown legacy protocol version"},
        {"the magic number alone", Format::Legacy, [](Bytes& f) { f.resize(15); }, "the weight file's protocol number is cut short"},
        {"an empty file", Format::Zip, [](Bytes& f) { f.clear(); }, "the weight file is empty"},
        {"a text file", Format::Zip, [](Bytes& f) { f = from_text("hello"); }, "is not a PyTorch weight file"},
        {"a file over the cap", Format::Zip, [](Bytes& f) { f.resize(MAX_PYTORCH_WEIGHTS_BYTES + 1); }, "is larger than 64 MB"},
    };
    // The edit runs on a fresh copy for each case before the refusal is checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = base_fixture(c.format);
        c.edit(file);
        expect_refused(file, c.reason);
    }
}

// Damage anywhere, in the pickles or the zip's records, ends in ModelImportError (or, where the
// bytes still make sense, a model): never another exception, a crash or undefined behaviour
// (run under the sanitizer build too).
TEST(ModelImportRefusal, AnyDamageEndsInModelImportErrorOrAModel) {
    // Only ModelImportError or a successful conversion is accepted; any other std::exception is a
    // failure, and a non-standard exception escapes to gtest.
    auto convert = [](const Bytes& file, const std::string& what) {
        try {
            onnx_model_from_pytorch_weights(file);
        } catch (const ModelImportError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    };
    const Bytes legacy = fixture("compact-legacy.pth");
    const Bytes zip = fixture("compact-zip.pth");
    // Every byte of the legacy file's pickles and of the zip's headers and directory, a few ways.
    std::vector<std::pair<const Bytes*, std::size_t>> positions;
    // Every legacy byte up to the first storage's 8 size bytes is varied: the pickles, the key
    // list and that size.
    for (std::size_t at = 0; at < legacy_first_storage(legacy) + 8; ++at) positions.emplace_back(&legacy, at);
    // Marks the bytes of every storage entry so they are skipped; data.pkl stays in, so the zip
    // positions cover its headers, directory, end records and pickle.
    std::vector<bool> inside_data(zip.size(), false);
    for (const zip::Entry& entry : zip::read_stored_zip(zip))
        if (!entry.name.ends_with("data.pkl"))
            std::fill_n(inside_data.begin() + (entry.data.data() - zip.data()), entry.data.size(), true);
    for (std::size_t at = 0; at < zip.size(); ++at)
        if (!inside_data[at]) positions.emplace_back(&zip, at);
    for (const auto& [original, at] : positions) {
        // Three masks per byte: the low bit, the high bit and all bits, e.g. 0x41 becomes 0x40,
        // 0xc1 and 0xbe.
        for (const std::uint8_t change : {0x01, 0x80, 0xff}) {
            // A fresh copy for every change, so each conversion sees exactly one damaged byte.
            Bytes file = *original;
            file[at] ^= change;
            convert(file, std::string(original == &zip ? "zip" : "legacy") + " byte " + std::to_string(at));
        }
    }
    // Every length of the pickles and headers, and the data in steps.
    for (const Bytes* original : {&legacy, &zip})
        for (std::size_t length = 0; length < original->size(); length += (length < 1400 ? 1 : 97))
            convert(Bytes(original->begin(), original->begin() + std::ptrdiff_t(length)), "cut at " + std::to_string(length));
}

}  // namespace
}  // namespace orv
