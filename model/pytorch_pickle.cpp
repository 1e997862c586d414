/*
 * Reads the pickle of a PyTorch weight file as data: a small interpreter handles only the opcodes
 * a saved state dict uses and builds Text, Tuple, List, Dict, Global, Storage and Tensor objects
 * in one array, while the stack holds Values that refer to them by index. GLOBAL accepts four
 * names, and REDUCE, BUILD and BINPERSID accept only the argument shapes that an OrderedDict, a
 * rebuilt tensor or parameter and a float storage need; anything else throws ModelImportError.
 * Limits on depth, memo indices, objects, items and key bytes bound what one file can make it
 * allocate. The result carries the root value, the objects and the length read, and find looks up
 * a dict key.
 */
#include "model/pytorch_pickle.h"

#include "model/import_error.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace orv::pickle {
namespace {

// The opcodes of protocol 2 that torch.save writes for a state dict (see Python's pickletools).
enum Opcode : std::uint8_t {
    // Only these opcodes have a case in Interpreter::step; any other byte fails there with its
    // value and offset, so reading one more opcode needs both a name here and a case there.
    PROTO = 0x80,
    STOP = '.',
    MARK = '(',
    NONE = 'N',
    NEWTRUE = 0x88,
    NEWFALSE = 0x89,
    BININT = 'J',
    BININT1 = 'K',
    BININT2 = 'M',
    LONG1 = 0x8a,
    BINUNICODE = 'X',
    EMPTY_TUPLE = ')',
    TUPLE = 't',
    TUPLE1 = 0x85,
    TUPLE2 = 0x86,
    TUPLE3 = 0x87,
    EMPTY_LIST = ']',
    APPEND = 'a',
    APPENDS = 'e',
    EMPTY_DICT = '}',
    SETITEM = 's',
    SETITEMS = 'u',
    GLOBAL = 'c',
    REDUCE = 'R',
    BUILD = 'b',
    BINPERSID = 'Q',
    BINPUT = 'q',
    LONG_BINPUT = 'r',
    BINGET = 'h',
    LONG_BINGET = 'j',
};

// Throws the reason as given, without the what prefix that Interpreter::fail adds; it is used for
// messages that already begin with the weight file.
[[noreturn]] void refuse(const std::string& reason) { throw ModelImportError(reason); }

// Used when GLOBAL names a torch storage class other than FloatStorage, so the message gives the
// number type rather than calling the name unknown.
std::string storage_type_message(const std::string& name) {
    return "the weight file holds " + printable(name) + " tensors; only 32-bit floats (torch.FloatStorage) are supported";
}

// One pass over one pickle. The stack holds values; marks are positions in it.
class Interpreter {
public:
    // Keeps a view of bytes and the what pointer, not copies, so both must outlive run; what
    // begins every message that fail builds.
    Interpreter(std::span<const std::uint8_t> bytes, const char* what) : bytes_(bytes), what_(what) {}

    // Executes one opcode at a time until STOP; the offset of each opcode byte is kept for PROTO's
    // rule that it comes first and for the message about an unknown opcode. Running out of bytes
    // before STOP fails in take.
    Unpickled run() {
        for (;;) {
            const std::size_t at = pos_;
            const std::uint8_t op = byte();
            if (op == STOP) break;
            step(op, at);
        }
        // A complete pickle leaves exactly its result on the stack with every MARK closed;
        // anything else means the opcodes did not build one value.
        if (stack_.size() != 1 || !marks_.empty()) fail("ends with " + std::to_string(stack_.size()) + " values and " +
                                                         std::to_string(marks_.size()) + " marks on its stack, not one value");
        out_.root = stack_.back();
        // Counts the bytes up to and including STOP; bytes after it are not read.
        out_.length = pos_;
        return std::move(out_);
    }

private:
    [[noreturn]] void fail(const std::string& reason) const { refuse(std::string(what_) + " " + reason); }

    // ---- reading the bytes ----
    std::span<const std::uint8_t> take(std::size_t count) {
        // Compared with the bytes left rather than computing pos_ + count, so a huge length such
        // as a BINUNICODE of 0xFFFFFFFF cannot wrap around; pos_ never passes bytes_.size().
        if (count > bytes_.size() - pos_) fail("is cut short");
        const auto part = bytes_.subspan(pos_, count);
        pos_ += count;
        return part;
    }
    std::uint8_t byte() { return take(1)[0]; }
    std::uint64_t unsigned_le(std::size_t count) {
        const auto part = take(count);
        std::uint64_t value = 0;
        // Little-endian: the last byte is shifted in first, so the bytes 0x34 0x12 give 0x1234.
        for (std::size_t i = count; i-- > 0;) value = value << 8 | part[i];
        return value;
    }
    std::string line() {
        // Looks at most MAX_GLOBAL_NAME bytes past pos_ for the newline, which is consumed but not
        // returned: "torch" followed by a newline yields "torch" and moves pos_ on by 6.
        for (std::size_t end = pos_; end < bytes_.size() && end - pos_ <= MAX_GLOBAL_NAME; ++end) {
            if (bytes_[end] != '\n') continue;
            std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), end - pos_);
            pos_ = end + 1;
            return text;
        }
        fail("has an unterminated or overlong name");
    }

    // ---- the stack, the memo and the objects ----
    void push(Value value) {
        // Stack values and open marks share one depth limit, so neither pushes nor MARKs can grow
        // memory without bound.
        if (stack_.size() + marks_.size() >= MAX_STACK_DEPTH) fail("nests deeper than " + std::to_string(MAX_STACK_DEPTH));
        stack_.push_back(value);
    }
    Value pop() {
        // pop and top refuse to reach below the innermost mark, so a single-value opcode cannot
        // take values that a pending TUPLE, APPENDS or SETITEMS owns.
        if (stack_.size() <= floor()) fail("takes a value from an empty stack");
        const Value value = stack_.back();
        stack_.pop_back();
        return value;
    }
    Value& top() {
        if (stack_.size() <= floor()) fail("takes a value from an empty stack");
        return stack_.back();
    }
    // Values above the innermost mark belong to it; nothing below may be popped singly.
    std::size_t floor() const { return marks_.empty() ? 0 : marks_.back(); }
    std::vector<Value> pop_mark() {
        if (marks_.empty()) fail("closes a mark it never opened");
        // Everything above the mark leaves the stack in pushed order and the mark is closed; a
        // mark with nothing above it gives an empty vector.
        std::vector<Value> values(stack_.begin() + std::ptrdiff_t(marks_.back()), stack_.end());
        stack_.resize(marks_.back());
        marks_.pop_back();
        return values;
    }
    Value make(Object object) {
        // A Value refers to its object by index into out_.objects, so a pointer from object_of is
        // valid only until the next make, which may grow that vector.
        if (out_.objects.size() >= MAX_OBJECTS) fail("builds more than " + std::to_string(MAX_OBJECTS) + " objects");
        out_.objects.push_back(std::move(object));
        return Value{Value::Kind::Object, 0, std::uint32_t(out_.objects.size() - 1)};
    }
    void count_items(std::size_t added) {
        // A running total over the whole pickle, not per container: tuple elements, appended list
        // items and dict pairs all count toward MAX_ITEMS.
        items_ += added;
        if (items_ > MAX_ITEMS) fail("holds more than " + std::to_string(MAX_ITEMS) + " values");
    }
    template <class T>
    T* object_of(const Value& value) {
        // Null both for a Value that is not an object and for an object of another type, so
        // callers test the type and fetch the object in one step.
        return value.kind == Value::Kind::Object ? std::get_if<T>(&out_.objects[value.object]) : nullptr;
    }
    void memo_put(std::uint64_t index) {
        // Bounding the index first keeps a large LONG_BINPUT index from resizing the memo to
        // billions of slots; the slot gets a copy of the top Value, which still refers to the same
        // object.
        if (index >= MAX_MEMO_ENTRIES) fail("uses memo index " + std::to_string(index) + ", above the limit");
        if (memo_.size() <= index) memo_.resize(index + 1);
        memo_[index] = top();
    }
    void memo_get(std::uint64_t index) {
        // A slot inside the memo's size that was never written is an empty optional, so a gap left
        // by a resize for a higher index is refused as well.
        if (index >= memo_.size() || !memo_[index]) fail("reads memo index " + std::to_string(index) + ", never stored");
        push(*memo_[index]);
    }

    // ---- the opcodes ----
    void step(std::uint8_t op, std::size_t at) {
        switch (op) {
            case PROTO:
                // Only protocol 2 is read, and only when PROTO is the very first opcode.
                if (at != 0 || byte() != 2) fail("is not pickle protocol 2");
                return;
            case MARK:
                if (stack_.size() + marks_.size() >= MAX_STACK_DEPTH) fail("nests deeper than " + std::to_string(MAX_STACK_DEPTH));
                marks_.push_back(stack_.size());
                return;
            case NONE: return push({});
            case NEWTRUE: return push({Value::Kind::Bool, 1, 0});
            case NEWFALSE: return push({Value::Kind::Bool, 0, 0});
            // BININT is signed: going through uint32 to int32 turns the bytes ff ff ff ff into -1,
            // while BININT1 and BININT2 stay unsigned.
            case BININT: return push({Value::Kind::Int, std::int32_t(std::uint32_t(unsigned_le(4))), 0});
            case BININT1: return push({Value::Kind::Int, std::int64_t(unsigned_le(1)), 0});
            case BININT2: return push({Value::Kind::Int, std::int64_t(unsigned_le(2)), 0});
            case LONG1: return push({Value::Kind::Int, long1(), 0});
            case BINUNICODE: {
                const auto length = unsigned_le(4);
                const auto text = take(length);
                return push(make(Text{std::string(reinterpret_cast<const char*>(text.data()), text.size())}));
            }
            case EMPTY_TUPLE: return push(make(Tuple{}));
            case TUPLE: {
                std::vector<Value> items = pop_mark();
                count_items(items.size());
                return push(make(Tuple{std::move(items)}));
            }
            case TUPLE1: case TUPLE2: case TUPLE3: {
                // 0x85, 0x86 and 0x87 give tuples of one, two and three items; filling from the
                // back keeps the order in which the values were pushed.
                std::vector<Value> items(std::size_t(op - TUPLE1 + 1));
                for (auto it = items.rbegin(); it != items.rend(); ++it) *it = pop();
                count_items(items.size());
                return push(make(Tuple{std::move(items)}));
            }
            case EMPTY_LIST: return push(make(List{}));
            case APPEND: {
                const Value item = pop();
                // The list is the value under the popped item; like pop, top cannot reach below an
                // open mark.
                return append(top(), {item});
            }
            case APPENDS: {
                std::vector<Value> items = pop_mark();
                return append(top(), items);
            }
            case EMPTY_DICT: return push(make(Dict{}));
            case SETITEM: {
                // The key was pushed before the value, so they come off in reverse.
                const Value value = pop();
                const Value key = pop();
                return set_items(top(), {key, value});
            }
            case SETITEMS: {
                std::vector<Value> pairs = pop_mark();
                return set_items(top(), pairs);
            }
            case GLOBAL: return push(make(global()));
            case REDUCE: {
                const Value args = pop();
                const Value callable = pop();
                return push(reduce(callable, args));
            }
            case BUILD: {
                const Value state = pop();
                return build(top(), state);
            }
            // The persistent id is replaced on the stack by a Storage object naming its key and
            // size; no storage bytes are read here.
            case BINPERSID: return push(persistent_load(pop()));
            case BINPUT: return memo_put(unsigned_le(1));
            case LONG_BINPUT: return memo_put(unsigned_le(4));
            case BINGET: return memo_get(unsigned_le(1));
            case LONG_BINGET: return memo_get(unsigned_le(4));
            default: {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02x", op);
                fail(std::string("uses pickle opcode ") + code + " at byte " + std::to_string(at) + ", which a weight file never needs");
            }
        }
    }

    // A little-endian two's-complement integer of up to eight bytes.
    std::int64_t long1() {
        const std::size_t count = byte();
        // More than eight bytes cannot fit an int64, and a count of zero encodes 0.
        if (count > 8) fail("holds a number too large for any size");
        if (count == 0) return 0;
        std::uint64_t value = unsigned_le(count);
        // Sign extension: with one byte 0xff the top bit is set, every bit above the first byte
        // becomes one and the result is -1; eight bytes need none.
        if (count < 8 && (value >> (8 * count - 1)) != 0) value |= ~std::uint64_t(0) << (8 * count);  // sign
        return std::int64_t(value);
    }

    void append(Value& target, const std::vector<Value>& items) {
        List* list = object_of<List>(target);
        if (!list) fail("appends to something that is not a list");
        count_items(items.size());
        list->items.insert(list->items.end(), items.begin(), items.end());
    }

    void set_items(Value& target, const std::vector<Value>& pairs) {
        Dict* dict = object_of<Dict>(target);
        if (!dict) fail("sets an item of something that is not a dict");
        // SETITEMS gives keys and values alternately, so an odd count leaves a key without its
        // value.
        if (pairs.size() % 2 != 0) fail("sets a key without a value");
        count_items(pairs.size() / 2);
        for (std::size_t i = 0; i < pairs.size(); i += 2) {
            const Text* key = object_of<Text>(pairs[i]);
            if (!key) fail("has a dict key that is not a text");
            if (key->text.size() > MAX_KEY_BYTES) fail("has a dict key longer than " + std::to_string(MAX_KEY_BYTES) + " bytes");
            key_bytes_ += key->text.size();
            // The key byte total spans every dict in the pickle, so many small dicts cannot add up
            // past MAX_KEY_BYTES_TOTAL.
            if (key_bytes_ > MAX_KEY_BYTES_TOTAL) fail("has more dict keys than any weight file");
            // A repeated key keeps its first position and takes the last value: setting a=1, b=2,
            // a=3 leaves entries (a,3), (b,2), with index giving each key's position in entries.
            const auto [at, added] = dict->index.emplace(key->text, dict->entries.size());
            if (added)
                dict->entries.emplace_back(key->text, pairs[i + 1]);
            else
                dict->entries[at->second].second = pairs[i + 1];
        }
    }

    // Only four module.name pairs become a Global and nothing named is ever imported or called;
    // the branches after them only choose the wording of the refusal.
    Global global() {
        const std::string module = line();
        const std::string name = line();
        const std::string full = module + "." + name;
        if (full == "collections.OrderedDict") return Global::OrderedDict;
        if (full == "torch._utils._rebuild_tensor_v2") return Global::RebuildTensorV2;
        if (full == "torch._utils._rebuild_parameter") return Global::RebuildParameter;
        if (full == "torch.FloatStorage") return Global::FloatStorage;
        // The length test needs a prefix before "Storage", so names such as HalfStorage get the
        // number-type message.
        if (module == "torch" && name.size() > 7 && name.ends_with("Storage")) refuse(storage_type_message(full));
        if (module.starts_with("torch.nn") || module == "__main__")
            refuse("the weight file holds a pickled program object (" + printable(full) + "), not only weights");
        refuse("the weight file calls " + printable(full) + ", which is not a tensor");
    }

    const Global* global_of(const Value& value) { return object_of<Global>(value); }

    std::int64_t integer(const Value& value, const char* what) {
        if (value.kind != Value::Kind::Int) fail(std::string("has a ") + what + " that is not a number");
        return value.number;
    }

    std::vector<std::int64_t> sizes(const Value& value, const char* what) {
        const Tuple* tuple = object_of<Tuple>(value);
        if (!tuple) fail(std::string("has a tensor ") + what + " that is not a tuple");
        if (tuple->items.size() > MAX_DIMENSIONS) fail("has a tensor of more than " + std::to_string(MAX_DIMENSIONS) + " dimensions");
        std::vector<std::int64_t> out;
        for (const Value& item : tuple->items) {
            const std::int64_t size = integer(item, what);
            if (size < 0) fail(std::string("has a negative tensor ") + what);
            out.push_back(size);
        }
        return out;
    }

    bool empty_dict(const Value& value) {
        const Dict* dict = object_of<Dict>(value);
        return dict && dict->entries.empty();
    }

    // REDUCE stands for a call, but here it only builds the result the known name would give, once
    // the arguments have the expected shape.
    Value reduce(const Value& callable, const Value& args_value) {
        const Global* global = global_of(callable);
        if (!global) fail("calls something that is not one of the known names");
        const Tuple* args_tuple = object_of<Tuple>(args_value);
        if (!args_tuple) fail("calls with arguments that are not a tuple");
        const std::vector<Value> args = args_tuple->items;  // copied: make() may move the objects
        switch (*global) {
            case Global::OrderedDict:
                if (!args.empty()) fail("builds an OrderedDict from arguments");
                return make(Dict{});
            case Global::RebuildTensorV2: {
                // (storage, storage_offset, size, stride, requires_grad, backward_hooks[, metadata])
                if (args.size() != 6 && args.size() != 7) fail("rebuilds a tensor with " + std::to_string(args.size()) + " arguments");
                if (!object_of<Storage>(args[0])) fail("rebuilds a tensor from something that is not a storage");
                Tensor tensor;
                // The tensor refers to its storage by object index; offset, shape and stride are
                // recorded as read.
                tensor.storage = args[0].object;
                tensor.offset = integer(args[1], "storage offset");
                if (tensor.offset < 0) fail("has a negative storage offset");
                tensor.shape = sizes(args[2], "size");
                tensor.stride = sizes(args[3], "stride");
                if (tensor.shape.size() != tensor.stride.size()) fail("has a tensor whose size and stride differ in length");
                // requires_grad must be a bool, but its value is not kept.
                if (args[4].kind != Value::Kind::Bool) fail("has a tensor whose requires_grad is not a bool");
                if (!empty_dict(args[5])) fail("has a tensor with backward hooks");
                if (args.size() == 7 && args[6].kind != Value::Kind::None && !empty_dict(args[6]))
                    fail("has a tensor with extra metadata");
                return make(std::move(tensor));
            }
            case Global::RebuildParameter:
                // (data, requires_grad, backward_hooks): a parameter is its tensor.
                if (args.size() != 3 || !object_of<Tensor>(args[0]) || args[1].kind != Value::Kind::Bool || !empty_dict(args[2]))
                    fail("rebuilds a parameter from unexpected arguments");
                // The parameter is replaced by its tensor's own Value, so both refer to the same
                // object.
                return args[0];
            case Global::FloatStorage: break;
        }
        // FloatStorage is accepted only as the type inside a persistent id; reached through REDUCE
        // it is refused here.
        fail("calls torch.FloatStorage directly");
    }

    // An OrderedDict's attributes (its `_metadata`) are set with BUILD; nothing else is built.
    void build(const Value& target, const Value& state) {
        // Nothing is stored: the target and the state are only type-checked and the state is
        // dropped.
        if (!object_of<Dict>(target)) fail("sets attributes of something that is not a dict");
        if (state.kind != Value::Kind::None && !object_of<Dict>(state)) fail("sets attributes from something that is not a dict");
    }

    // ('storage', torch.FloatStorage, key, location, numel) in a zip file; the legacy format adds a
    // sixth element, the view metadata, which is None for a whole storage.
    Value persistent_load(const Value& pid_value) {
        const Tuple* pid_tuple = object_of<Tuple>(pid_value);
        if (!pid_tuple) fail("names a storage with something that is not a tuple");
        const std::vector<Value> pid = pid_tuple->items;
        if (pid.size() != 5 && pid.size() != 6) fail("names a storage with " + std::to_string(pid.size()) + " fields");
        const Text* tag = object_of<Text>(pid[0]);
        if (!tag || tag->text != "storage") fail("names a persistent object that is not a storage");
        const Global* type = global_of(pid[1]);
        if (!type || *type != Global::FloatStorage) fail("names a storage of an unknown type");
        const Text* key = object_of<Text>(pid[2]);
        if (!key) fail("names a storage without a key");
        // The key must be one to MAX_STORAGE_KEY decimal digits, such as "0" or "17"; an empty key
        // or any other character is refused.
        const bool digits = !key->text.empty() && key->text.size() <= MAX_STORAGE_KEY &&
                            key->text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) refuse("the weight file names a storage \"" + printable(key->text) + "\", which is not a plain number");
        // The location must be a text, but its value is not kept.
        if (!object_of<Text>(pid[3])) fail("names a storage without a location");
        const std::int64_t numel = integer(pid[4], "storage size");
        if (numel < 0) fail("has a negative storage size");
        if (pid.size() == 6 && pid[5].kind != Value::Kind::None) fail("names a view of a storage, which is not supported");
        return make(Storage{key->text, numel});
    }

    // bytes_ and what_ are views into the caller's data; pos_ is the offset of the next byte to
    // read.
    std::span<const std::uint8_t> bytes_;
    const char* what_;
    std::size_t pos_ = 0;
    std::vector<Value> stack_;
    // The stack size at each open MARK, innermost last; floor reads the last one.
    std::vector<std::size_t> marks_;
    // Indexed by memo number; an empty optional marks a slot never written.
    std::vector<std::optional<Value>> memo_;
    // items_ and key_bytes_ are totals over the whole run, checked by count_items and set_items.
    std::size_t items_ = 0;
    std::size_t key_bytes_ = 0;
    Unpickled out_;
};

}  // namespace

// Finds the position through the index map and returns a pointer into entries, or null when the
// key is absent; the pointer lasts while the dict's entries are unchanged.
const Value* Unpickled::find(const Dict& dict, const std::string& key) const {
    const auto at = dict.index.find(key);
    return at == dict.index.end() ? nullptr : &dict.entries[at->second].second;
}

// Each call builds a fresh Interpreter, so nothing carries over between pickles; what prefixes
// every message that fail builds.
Unpickled unpickle(std::span<const std::uint8_t> bytes, const char* what) { return Interpreter(bytes, what).run(); }

}  // namespace orv::pickle
