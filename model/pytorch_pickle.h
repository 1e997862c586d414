// The pickle interpreter of the PyTorch weight reader: the small subset of pickle protocol 2 that
// torch.save writes for a dictionary of float tensors, and nothing else. It never imports or calls
// anything: the four names a weight file may mention (collections.OrderedDict,
// torch._utils._rebuild_tensor_v2, torch._utils._rebuild_parameter, torch.FloatStorage) are
// recognised by name and turned into plain values; any other name, opcode or call is refused.
// Every length, memo index, stack depth and object count is checked before use, so hostile bytes
// end in ModelImportError and never in a crash or an unbounded allocation.
// Pure functions over the caller's bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orv::pickle {

// Sane limits, far above what a weight file of the compact network needs (a few hundred objects,
// a stack a dozen deep, memo indices below a thousand).
inline constexpr std::size_t MAX_STACK_DEPTH = 1024;       // values and marks on the stack
inline constexpr std::size_t MAX_MEMO_ENTRIES = 1u << 16;  // memo indices are below this
inline constexpr std::size_t MAX_OBJECTS = 1u << 16;       // texts, containers, tensors built
inline constexpr std::size_t MAX_ITEMS = 1u << 18;         // values held by all containers together
inline constexpr std::size_t MAX_KEY_BYTES_TOTAL = 1u << 22;  // dict keys, copied into every dict that holds them
inline constexpr std::size_t MAX_GLOBAL_NAME = 200;        // bytes of a module or a name
inline constexpr std::size_t MAX_STORAGE_KEY = 32;         // digits of a storage key
inline constexpr std::size_t MAX_KEY_BYTES = 256;          // of a dict key (copied into each dict)
inline constexpr std::size_t MAX_DIMENSIONS = 8;           // of one tensor

// A value on the stack or in a container: small values inline, everything else an index into
// Unpickled::objects. Objects are shared by index, as pickle shares them through its memo, so a
// hostile file can make cycles without making anything unsafe to walk or free.
struct Value {
    enum class Kind : std::uint8_t { None, Bool, Int, Object };
    Kind kind = Kind::None;
    std::int64_t number = 0;    // Bool (0 or 1), Int
    std::uint32_t object = 0;   // Object
};

// A name a weight file may mention, recognised by name only.
enum class Global : std::uint8_t { OrderedDict, RebuildTensorV2, RebuildParameter, FloatStorage };

// A float32 storage named by a persistent id ('storage', torch.FloatStorage, key, location, numel).
struct Storage {
    std::string key;         // digits only
    std::int64_t numel = 0;  // elements the file says it holds, >= 0
};

// A tensor that _rebuild_tensor_v2 would make: a view into a storage. Sizes and strides are
// non-negative; whether the view fits its storage is checked by the reader, which has the data.
struct Tensor {
    std::uint32_t storage = 0;  // index of a Storage object
    std::int64_t offset = 0;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> stride;
};

struct Text { std::string text; };
struct List { std::vector<Value> items; };
struct Tuple { std::vector<Value> items; };
// A dict or an OrderedDict: text keys in insertion order; setting a key again replaces its value.
struct Dict {
    std::vector<std::pair<std::string, Value>> entries;
    std::map<std::string, std::size_t, std::less<>> index;  // key -> position in entries
};

using Object = std::variant<Text, List, Tuple, Dict, Global, Storage, Tensor>;

// One pickle, read.
struct Unpickled {
    std::vector<Object> objects;
    Value root;               // what STOP returned
    std::size_t length = 0;   // bytes up to and including STOP; more pickles may follow

    // The object a value refers to when it is one of type T, else nullptr.
    template <class T>
    const T* get(const Value& value) const {
        return value.kind == Value::Kind::Object ? std::get_if<T>(&objects[value.object]) : nullptr;
    }
    // The value of `key` in a dict, or nullptr.
    const Value* find(const Dict& dict, const std::string& key) const;
};

// Reads one pickle from the start of `bytes`. `what` names the pickle in messages ("the weight
// file's main pickle"). Throws ModelImportError.
Unpickled unpickle(std::span<const std::uint8_t> bytes, const char* what);

}  // namespace orv::pickle
