#include "model/pytorch_weights.h"

#include "model/import_error.h"
#include "model/pytorch_pickle.h"
#include "model/stored_zip.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <set>

namespace orv {
namespace {

static_assert(std::endian::native == std::endian::little, "storages are read as little-endian float32 in place");

using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void refuse(const std::string& reason) { throw ModelImportError("the weight file " + reason); }

constexpr std::uint8_t ZIP_START[] = {'P', 'K', 0x03, 0x04};
// The legacy format's first pickle: protocol 2, LONG1 of 10 bytes, 0x1950a86a20f9469cfc6c, STOP.
constexpr std::uint8_t LEGACY_MAGIC[] = {0x80, 0x02, 0x8a, 0x0a, 0x6c, 0xfc, 0x9c, 0x46,
                                         0xf9, 0x20, 0x6a, 0xa8, 0x50, 0x19, 0x2e};
constexpr std::int64_t LEGACY_PROTOCOL_VERSION = 1001;
constexpr std::size_t FLOAT_BYTES = 4;

bool starts_with(Bytes bytes, Bytes prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// What either container yields: the main pickle and each storage's raw bytes by key.
struct Container {
    pickle::Unpickled main;
    std::map<std::string, Bytes> storages;
};

// ---- The zip container -------------------------------------------------------------------------
// <folder>/data.pkl, <folder>/version, <folder>/data/<key>; newer PyTorch adds <folder>/byteorder
// and <folder>/.data/...; every entry sits in the one folder.

Container read_zip_container(Bytes bytes) {
    const std::vector<zip::Entry> entries = zip::read_stored_zip(bytes);
    const auto pickle_entry = std::find_if(entries.begin(), entries.end(), [](const zip::Entry& e) {
        return e.name.ends_with("/data.pkl") && std::count(e.name.begin(), e.name.end(), '/') == 1;
    });
    if (pickle_entry == entries.end()) refuse("is a zip archive without a data.pkl");
    const std::string folder = pickle_entry->name.substr(0, pickle_entry->name.size() - std::string("data.pkl").size());

    Container out;
    bool has_version = false;
    for (const zip::Entry& entry : entries) {
        if (!entry.name.starts_with(folder)) refuse("has zip entries in more than one folder");
        const std::string local = entry.name.substr(folder.size());
        if (local == "version") has_version = true;
        if (local == "byteorder" && std::string(entry.data.begin(), entry.data.end()) != "little")
            refuse("was written on a big-endian machine");
        if (!local.starts_with("data/")) continue;
        const std::string key = local.substr(5);
        if (key.empty() || key.size() > pickle::MAX_STORAGE_KEY || key.find_first_not_of("0123456789") != std::string::npos)
            refuse("has a zip entry " + printable(entry.name) + " that is not a storage");
        out.storages.emplace(key, entry.data);
    }
    if (!has_version) refuse("is a zip archive without a version entry");
    out.main = pickle::unpickle(pickle_entry->data, "the weight file's data.pkl");
    if (out.main.length != pickle_entry->data.size()) refuse("has bytes after the pickle in its data.pkl");
    return out;
}

// ---- The legacy container ----------------------------------------------------------------------
// Pickles of the magic number, the protocol version and the system's description, the main pickle,
// the pickled list of storage keys; then per key, in that order, an int64 element count and the data.

class LegacyReader {
public:
    explicit LegacyReader(Bytes bytes) : bytes_(bytes) {}

    Container read() {
        if (!starts_with(bytes_, LEGACY_MAGIC)) refuse("does not start with PyTorch's magic number");
        pos_ = sizeof LEGACY_MAGIC;
        const pickle::Unpickled protocol = next_pickle("the weight file's protocol number");
        if (protocol.root.kind != pickle::Value::Kind::Int || protocol.root.number != LEGACY_PROTOCOL_VERSION)
            refuse("has an unknown legacy protocol version");
        const pickle::Unpickled system = next_pickle("the weight file's system description");
        const auto* info = system.get<pickle::Dict>(system.root);
        const pickle::Value* little = info ? system.find(*info, "little_endian") : nullptr;
        if (!little || little->kind != pickle::Value::Kind::Bool || little->number != 1)
            refuse("was not written on a little-endian machine");

        Container out;
        out.main = next_pickle("the weight file's main pickle");
        const pickle::Unpickled keys = next_pickle("the weight file's storage list");
        const auto* list = keys.get<pickle::List>(keys.root);
        if (!list) refuse("has a storage list that is not a list");
        for (const pickle::Value& item : list->items) {
            const auto* key = keys.get<pickle::Text>(item);
            if (!key) refuse("has a storage key that is not a text");
            if (out.storages.count(key->text)) refuse("lists storage " + printable(key->text) + " twice");
            out.storages.emplace(key->text, storage_data(key->text));
        }
        if (pos_ != bytes_.size()) refuse("has " + std::to_string(bytes_.size() - pos_) + " bytes after its last storage");
        return out;
    }

private:
    pickle::Unpickled next_pickle(const char* what) {
        pickle::Unpickled read = pickle::unpickle(bytes_.subspan(pos_), what);
        pos_ += read.length;
        return read;
    }

    Bytes storage_data(const std::string& key) {
        if (bytes_.size() - pos_ < 8) refuse("ends before the data of storage " + printable(key));
        std::int64_t count = 0;
        std::memcpy(&count, bytes_.data() + pos_, 8);
        pos_ += 8;
        const std::uint64_t available = (bytes_.size() - pos_) / FLOAT_BYTES;
        if (count < 0 || std::uint64_t(count) > available) refuse("ends before the data of storage " + printable(key));
        const Bytes data = bytes_.subspan(pos_, std::size_t(count) * FLOAT_BYTES);
        pos_ += data.size();
        return data;
    }

    Bytes bytes_;
    std::size_t pos_ = 0;
};

// ---- Tensors out of storages -------------------------------------------------------------------

// The product of non-negative sizes, or MAX_TENSOR_ELEMENTS + 1 when it is larger: more than any
// file within the size cap can hold.
static_assert(MAX_TENSOR_ELEMENTS >= std::int64_t(MAX_PYTORCH_WEIGHTS_BYTES / FLOAT_BYTES));
std::int64_t capped_elements(const std::vector<std::int64_t>& shape) {
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) return 0;
    std::int64_t elements = 1;
    for (const std::int64_t size : shape)  // both factors at most the cap (2^24) before the test
        elements = size > MAX_TENSOR_ELEMENTS ? MAX_TENSOR_ELEMENTS + 1 : std::min(elements * size, MAX_TENSOR_ELEMENTS + 1);
    return elements;
}

// A tensor of `elements` values, which the caller checked against the file's size.
WeightTensor read_tensor(const std::string& name, const pickle::Tensor& view, std::int64_t elements, const pickle::Storage& storage,
                         const std::map<std::string, Bytes>& storages) {
    const std::string shown = printable(name);
    const auto found = storages.find(storage.key);
    if (found == storages.end()) refuse("lacks the data of " + shown + " (storage " + printable(storage.key) + ")");
    const Bytes data = found->second;
    if (std::uint64_t(storage.numel) != data.size() / FLOAT_BYTES || data.size() % FLOAT_BYTES != 0)
        refuse("has " + std::to_string(data.size()) + " bytes of data for " + shown + ", not " + std::to_string(storage.numel) +
               " floats");

    // The last element the view reaches, without overflow.
    WeightTensor out{view.shape, {}};
    if (elements == 0) return out;
    std::int64_t last = view.offset;
    for (std::size_t d = 0; d < view.shape.size(); ++d) {
        std::int64_t reach = 0;
        if (__builtin_mul_overflow(view.shape[d] - 1, view.stride[d], &reach) || __builtin_add_overflow(last, reach, &last))
            refuse("has a tensor " + shown + " that reaches past its storage");
    }
    if (last >= storage.numel) refuse("has a tensor " + shown + " that reaches past its storage");

    // Gathered in row-major order through the strides; the published files are contiguous. The
    // stride of a dimension of size 1 is never stepped over, so it cannot matter (nor overflow);
    // every other one is below the storage's size, as the check above shows.
    std::vector<std::int64_t> stride = view.stride;
    for (std::size_t d = 0; d < stride.size(); ++d)
        if (view.shape[d] == 1) stride[d] = 0;
    out.values.resize(std::size_t(elements));
    std::vector<std::int64_t> index(view.shape.size(), 0);
    std::int64_t source = view.offset;
    for (float& value : out.values) {
        std::memcpy(&value, data.data() + std::size_t(source) * FLOAT_BYTES, FLOAT_BYTES);
        for (std::size_t d = view.shape.size(); d-- > 0;) {
            source += stride[d];
            if (++index[d] < view.shape[d]) break;
            source -= stride[d] * view.shape[d];
            index[d] = 0;
        }
    }
    return out;
}

// The authors save {'params': state_dict}, or with 'params_ema' (the averaged weights), which wins.
WeightTensors state_dict_tensors(const Container& container, std::size_t file_size) {
    const pickle::Unpickled& main = container.main;
    const auto* top = main.get<pickle::Dict>(main.root);
    if (!top) refuse("does not hold a dictionary of weights");
    std::string chosen_name = "params_ema";
    const pickle::Value* chosen = main.find(*top, chosen_name);
    if (!chosen) chosen = main.find(*top, chosen_name = "params");
    if (!chosen) refuse("holds neither params_ema nor params");
    const auto* state = main.get<pickle::Dict>(*chosen);
    if (!state) refuse("holds " + chosen_name + ", which is not a dictionary of weights");

    // Views may share and repeat storages (a stride of 0), so the values read are capped by what
    // the file's bytes could store: memory stays in proportion to the file.
    const std::int64_t max_values = std::int64_t(file_size / FLOAT_BYTES);
    std::int64_t values = 0;
    WeightTensors out;
    for (const auto& [name, value] : state->entries) {
        const auto* tensor = main.get<pickle::Tensor>(value);
        if (!tensor) refuse("holds " + printable(name) + ", which is not a tensor");
        const std::int64_t elements = capped_elements(tensor->shape);
        values += elements;
        if (values > max_values) refuse("has tensors of more values than its " + std::to_string(file_size) + " bytes can store");
        const auto& storage = std::get<pickle::Storage>(main.objects[tensor->storage]);
        out.emplace_back(name, read_tensor(name, *tensor, elements, storage, container.storages));
    }
    return out;
}

}  // namespace

bool looks_like_pytorch_weights(std::span<const std::uint8_t> bytes) {
    return starts_with(bytes, ZIP_START) || starts_with(bytes, LEGACY_MAGIC);
}

WeightTensors read_pytorch_state_dict(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) refuse("is empty");
    if (bytes.size() > MAX_PYTORCH_WEIGHTS_BYTES)
        refuse("is larger than " + std::to_string(MAX_PYTORCH_WEIGHTS_BYTES >> 20) + " MB, far more than this network needs");
    if (starts_with(bytes, ZIP_START)) return state_dict_tensors(read_zip_container(bytes), bytes.size());
    if (starts_with(bytes, LEGACY_MAGIC)) return state_dict_tensors(LegacyReader(bytes).read(), bytes.size());
    refuse("is not a PyTorch weight file (neither a zip archive nor the legacy format)");
}

}  // namespace orv
