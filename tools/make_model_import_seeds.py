#!/usr/bin/python3
"""Writes the seeds of the model import's fuzz target: weight files of a tiny compact network
(F = 1, N = 1: 520 weights) in both containers torch.save writes, and damaged ones that reach the
reader's later checks.

    make_model_import_seeds.py [FOLDER]          (default: fuzz/corpus/model_import)

Run by hand; the seeds are committed. No PyTorch is needed: torch.save's pickles are Python's own
(protocol 2, storages as persistent ids), so they are written here by Python's pickle with
stand-ins for the names PyTorch's pickles mention, and the zip is laid out as PyTorch lays it out
(entries stored, data 64-byte aligned behind an "FB" extra field, data descriptors, zip64 end
records). With the weights of tests/engine/fixtures/pytorch/compact-zip.pth or compact-legacy.pth
(written by PyTorch 1.13) this writes that file byte for byte: `--same-as FIXTURE` checks it.
"""

import argparse
import collections
import os
import pickle
import random
import struct
import sys
import types
import zlib

# ---- Stand-ins for PyTorch's names ------------------------------------------------------------------


def _rebuild_tensor_v2(*args):
    raise NotImplementedError('only pickled, never called')


def _rebuild_parameter(*args):
    raise NotImplementedError('only pickled, never called')


class FloatStorage:
    """torch.FloatStorage: only its name goes into a pickle."""


_torch = types.ModuleType('torch')
_torch_utils = types.ModuleType('torch._utils')
FloatStorage.__module__ = 'torch'
_rebuild_tensor_v2.__module__ = 'torch._utils'
_rebuild_parameter.__module__ = 'torch._utils'
_torch.FloatStorage = FloatStorage
_torch._utils = _torch_utils
_torch_utils._rebuild_tensor_v2 = _rebuild_tensor_v2
_torch_utils._rebuild_parameter = _rebuild_parameter
sys.modules.setdefault('torch', _torch)
sys.modules.setdefault('torch._utils', _torch_utils)


class Storage:
    def __init__(self, key, values):
        self.key = key
        self.values = values

    def data(self):
        return struct.pack('<%df' % len(self.values), *self.values)


class Tensor:
    """A contiguous float tensor, pickled as torch.Tensor.__reduce_ex__ pickles one."""

    def __init__(self, storage, shape):
        self.storage = storage
        self.shape = tuple(shape)

    def __reduce_ex__(self, protocol):
        stride, step = [], 1
        for size in reversed(self.shape):
            stride.insert(0, step)
            step *= size
        return (_rebuild_tensor_v2, (self.storage, 0, self.shape, tuple(stride), False, collections.OrderedDict()))


class Parameter:
    """An nn.Parameter around a tensor, as a dict of a module's parameters holds them."""

    def __init__(self, tensor):
        self.tensor = tensor

    def __reduce_ex__(self, protocol):
        return (_rebuild_parameter, (self.tensor, True, collections.OrderedDict()))


class _Pickler(pickle.Pickler):
    def __init__(self, file, legacy):
        super().__init__(file, protocol=2)
        self.legacy = legacy

    def persistent_id(self, obj):
        if not isinstance(obj, Storage):
            return None
        pid = ('storage', FloatStorage, obj.key, 'cpu', len(obj.values))
        return pid + (None,) if self.legacy else pid  # the legacy format adds the view metadata


def dumps(obj, legacy=False):
    import io
    out = io.BytesIO()
    _Pickler(out, legacy).dump(obj)
    return out.getvalue()


# ---- The network ------------------------------------------------------------------------------------


def compact_shapes(features, blocks):
    """The state dict's names and shapes, in the order nn.Module lists them."""
    shapes = []
    for index in range(0, 2 * blocks + 3, 2):
        last = index == 2 * blocks + 2
        out, inp = (48 if last else features), (3 if index == 0 else features)
        shapes += [(f'body.{index}.weight', (out, inp, 3, 3)), (f'body.{index}.bias', (out,))]
        if not last:
            shapes.append((f'body.{index + 1}.weight', (features,)))
    return shapes


def state_dict(shapes, values_of, keys):
    """An OrderedDict of tensors with the _metadata attribute nn.Module.state_dict sets."""
    tensors = collections.OrderedDict()
    storages = []
    for (name, shape), key in zip(shapes, keys):
        storage = Storage(key, values_of(name, shape))
        storages.append(storage)
        tensors[name] = Tensor(storage, shape)
    metadata = collections.OrderedDict()
    metadata[''] = {'version': 1}
    metadata['body'] = {'version': 1}
    for index in range(int(shapes[-1][0].split('.')[1]) + 1):
        metadata[f'body.{index}'] = {'version': 1}
    metadata['upsampler'] = {'version': 1}
    tensors._metadata = metadata
    return tensors, storages


def random_values(seed):
    generator = random.Random(seed)

    def values_of(name, shape):
        count = 1
        for size in shape:
            count *= size
        return [struct.unpack('<f', struct.pack('<f', generator.uniform(-0.5, 0.5)))[0] for _ in range(count)]
    return values_of


# ---- The containers ---------------------------------------------------------------------------------


def zip_file(folder, entries, zip64_extra=False):
    """A stored zip as PyTorch writes it; entries are (name within folder, bytes). With zip64_extra
    the directory gives every size and offset in a zip64 extra field, as for an archive above 4 GB."""
    out, directory = bytearray(), bytearray()
    for local_name, data in entries:
        name = f'{folder}/{local_name}'.encode()
        crc = zlib.crc32(data)
        offset = len(out)
        after_name = offset + 30 + len(name)
        extra_size = (-(after_name + 4)) % 64 + 4
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 0, 0x0808, 0, 0, 0, 0, 0, 0, len(name), extra_size)
        out += name + b'FB' + struct.pack('<H', extra_size - 4) + b'Z' * (extra_size - 4)
        out += data
        out += struct.pack('<IIII', 0x08074b50, crc, len(data), len(data))
        if zip64_extra:
            extra = struct.pack('<HHQQQ', 1, 24, len(data), len(data), offset)
            directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0x0808, 0, 0, 0, crc, 0xffffffff, 0xffffffff,
                                     len(name), len(extra), 0, 0, 0, 0, 0xffffffff)
            directory += name + extra
        else:
            directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0, 0, 0x0808, 0, 0, 0, crc, len(data), len(data),
                                     len(name), 0, 0, 0, 0, 0, offset)
            directory += name
    directory_at = len(out)
    out += directory
    record = len(out)
    count = len(entries)
    out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 0x031e, 45, 0, 0, count, count, len(directory), directory_at)
    out += struct.pack('<IIQI', 0x07064b50, 0, record, 1)
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(directory), directory_at, 0)
    return bytes(out)


def zip_weights(folder, obj, storages, extra_entries=(), zip64_extra=False):
    entries = [('data.pkl', dumps(obj))]
    entries += [(f'data/{s.key}', s.data()) for s in storages]
    entries += list(extra_entries)
    entries.append(('version', b'3\n'))
    return zip_file(folder, entries, zip64_extra)


def overlapping_zip(count, payload):
    """Entries that all end at the same byte, each one's data holding the local headers of those
    after it, every CRC right: a zip whose entries share their bytes."""
    names = [f'f/data/{i}'.encode() for i in range(count)]
    out, locals_ = bytearray(), []
    for name in names:
        locals_.append(len(out))
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 8, 0, 0, 0, 0, 0, 0, len(name), 0) + name
    out += b'Z' * payload
    directory = bytearray()
    for name, local in zip(names, locals_):
        data = bytes(out[local + 30 + len(name):])
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 8, 0, 0, 0, zlib.crc32(data), len(data), len(data),
                                 len(name), 0, 0, 0, 0, 0, local) + name
    directory_at = len(out)
    out += directory
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(directory), directory_at, 0)
    return bytes(out)


LEGACY_MAGIC = 0x1950a86a20f9469cfc6c
SYSTEM = {'protocol_version': 1001, 'little_endian': True, 'type_sizes': {'short': 2, 'int': 4, 'long': 4}}


def legacy_weights(obj, storages, edit_main=lambda pickle_bytes: pickle_bytes):
    """Pickles of the magic number, the protocol version, the system and the object, the sorted
    storage keys, then each storage as an int64 element count and its data."""
    out = dumps(LEGACY_MAGIC) + dumps(1001) + dumps(SYSTEM) + edit_main(dumps(obj, legacy=True))
    ordered = sorted(storages, key=lambda s: s.key)
    out += dumps([s.key for s in ordered])
    for storage in ordered:
        out += struct.pack('<q', len(storage.values)) + storage.data()
    return out


def zip_keys(count):
    return [str(i) for i in range(count)]


def legacy_keys(count):
    return [str(94000000 + 512 * i) for i in range(count)]  # torch uses the storages' addresses


# ---- The seeds --------------------------------------------------------------------------------------


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    shapes = compact_shapes(1, 1)

    def tiny(keys, seed=1):
        return state_dict(shapes, random_values(seed), keys(len(shapes)))

    def write(name, data):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)

    params, storages = tiny(zip_keys)
    write('tiny-zip.pth', zip_weights('tiny-zip', {'params': params}, storages))
    # Newer PyTorch also writes the byte order, which the reader checks.
    write('tiny-zip-byteorder.pth', zip_weights('archive', {'params': params}, storages, [('byteorder', b'little')]))
    # params and params_ema, the averaged weights that win, in storages of their own.
    ema, ema_storages = state_dict(shapes, random_values(2), [str(len(shapes) + i) for i in range(len(shapes))])
    write('tiny-zip-ema.pth', zip_weights('tiny-ema', {'params': params, 'params_ema': ema}, storages + ema_storages))
    write('tiny-zip64-extra.pth', zip_weights('tiny-zip', {'params': params}, storages, zip64_extra=True))
    legacy_params, legacy_storages = tiny(legacy_keys)
    write('tiny-legacy.pth', legacy_weights({'params': legacy_params}, legacy_storages))
    # A dict of nn.Parameter objects instead of a state dict's plain tensors.
    parameters = collections.OrderedDict((name, Parameter(tensor)) for name, tensor in legacy_params.items())
    write('tiny-legacy-parameters.pth', legacy_weights({'params': parameters}, legacy_storages))

    # Refused, each at a check that mutations of the valid seeds seldom reach.
    hostile = dumps({'params': params}).replace(b'collections\nOrderedDict\n', b'posix\nsystem\n', 1)
    write('refused-zip-calls-system.pth',
          zip_file('tiny-zip', [('data.pkl', hostile)] + [(f'data/{s.key}', s.data()) for s in storages] + [('version', b'3\n')]))
    write('refused-legacy-double-storage.pth', legacy_weights(
        {'params': legacy_params}, legacy_storages,
        lambda p: p.replace(b'torch\nFloatStorage\n', b'torch\nDoubleStorage\n', 1)))
    whole = zip_weights('tiny-zip', {'params': params}, storages)
    flipped = bytearray(whole)
    flipped[whole.index(storages[3].data()) + 5] ^= 0x40  # a weight of body.2.weight: the CRC no longer matches
    write('refused-zip-crc-mismatch.pth', bytes(flipped))
    write('refused-zip-big-endian.pth', zip_weights('archive', {'params': params}, storages, [('byteorder', b'big')]))
    legacy = legacy_weights({'params': legacy_params}, legacy_storages)
    write('refused-legacy-cut-in-storage.pth', legacy[:len(legacy) - 100])
    nan = [s for s in legacy_storages]
    nan[0] = Storage(nan[0].key, [float('nan')] + nan[0].values[1:])
    write('refused-legacy-nan.pth', legacy_weights({'params': legacy_params}, nan))
    write('refused-zip-overlapping-entries.pth', overlapping_zip(3, 64))
    write('refused-legacy-300-blocks.pth', legacy_weights(  # the last layer named as if there were 149 blocks before it
        {'params': legacy_params}, legacy_storages,
        lambda p: p.replace(b'X\x0d\x00\x00\x00body.4.weight', b'X\x0f\x00\x00\x00body.300.weight', 1)))


def fixture_weights(original):
    """The weights of an F = 8, N = 1 fixture by name and the storage key each is in, read from
    either container (the legacy pickles by Python's pickle, with nothing but dicts built)."""
    import io
    import zipfile
    names = [name for name, _ in compact_shapes(8, 1)]
    if original.startswith(b'PK'):
        archive = zipfile.ZipFile(io.BytesIO(original))
        folder = archive.namelist()[0].split('/')[0]
        data = {key: archive.read(f'{folder}/data/{key}') for key in zip_keys(len(names))}
        return folder, dict(zip(names, zip_keys(len(names)))), data

    class Reader(pickle.Unpickler):
        def persistent_load(self, pid):
            return pid

        def find_class(self, module, name):
            return collections.OrderedDict if name == 'OrderedDict' else (lambda *args: args)
    stream = io.BytesIO(original)
    for _ in range(3):
        pickle.load(stream)
    main = Reader(stream).load()
    data = {}
    for key in pickle.load(stream):
        count = struct.unpack('<q', stream.read(8))[0]
        data[key] = stream.read(4 * count)
    return None, {name: tensor[0][2] for name, tensor in main['params'].items()}, data


def same_as(fixture):
    """Writes a fixture's own weights in its container and compares the bytes."""
    with open(fixture, 'rb') as f:
        original = f.read()
    folder, key_of, data = fixture_weights(original)
    shapes = compact_shapes(8, 1)

    def values_of(name, shape):
        raw = data[key_of[name]]
        return list(struct.unpack('<%df' % (len(raw) // 4), raw))
    params, storages = state_dict(shapes, values_of, [key_of[name] for name, _ in shapes])
    written = zip_weights(folder, {'params': params}, storages) if folder else legacy_weights({'params': params}, storages)
    print('same bytes' if written == original else f'different: {len(written)} bytes written, {len(original)} in the fixture')
    return written == original


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('folder', nargs='?',
                        default=os.path.join(os.path.dirname(__file__), '..', 'fuzz', 'corpus', 'model_import'))
    parser.add_argument('--same-as', metavar='FIXTURE')
    args = parser.parse_args()
    if args.same_as:
        sys.exit(0 if same_as(args.same_as) else 1)
    write_seeds(args.folder)


if __name__ == '__main__':
    main()
