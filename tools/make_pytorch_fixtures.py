#!/usr/bin/python3
"""Writes the PyTorch weight files the model import tests read, and what PyTorch computes with them.

    make_pytorch_fixtures.py [FOLDER]          (default: tests/engine/fixtures/pytorch)
    make_pytorch_fixtures.py --full-size PTH [--export-onnx ONNX]

Run by hand with Debian's python3-torch (/usr/bin/python3); the suite only reads the results,
which are committed. The network is defined as its authors define SRVGGNetCompact (Real-ESRGAN,
realesrgan/archs/srvgg_arch.py) and saved as they save theirs, torch.save({'params': ...}).

  compact-zip.pth      F = 8, N = 1, seeded random weights, the default zip format
  compact-legacy.pth   the same weights in the legacy format (_use_new_zipfile_serialization=False)
  compact-ema.pth      zip, 'params' as above and 'params_ema' with other weights
  input-HxW.f32        a fixed input, 1 x 3 x H x W, raw little-endian float32
  output-HxW.f32       the network of compact-zip.pth on it, 1 x 3 x 4H x 4W
  ema-output-HxW.f32   the network of params_ema on it
H x W are 32 x 40 and 6 x 8 (a width equal to F, where a slope broadcast over the width shows).

--full-size writes the published size (F = 64, N = 32, about 4.9 MB) with random weights, for the
conversion benchmark; --export-onnx adds PyTorch's own ONNX export of it (opset 13).
"""

import argparse
import os

import numpy as np
import torch
from torch import nn
from torch.nn import functional as F


class SRVGGNetCompact(nn.Module):
    """As its authors write it: body is conv, PReLU, N x (conv, PReLU), conv; then PixelShuffle."""

    def __init__(self, num_in_ch=3, num_out_ch=3, num_feat=64, num_conv=16, upscale=4):
        super().__init__()
        self.upscale = upscale
        self.body = nn.ModuleList()
        self.body.append(nn.Conv2d(num_in_ch, num_feat, 3, 1, 1))
        self.body.append(nn.PReLU(num_parameters=num_feat))
        for _ in range(num_conv):
            self.body.append(nn.Conv2d(num_feat, num_feat, 3, 1, 1))
            self.body.append(nn.PReLU(num_parameters=num_feat))
        self.body.append(nn.Conv2d(num_feat, num_out_ch * upscale * upscale, 3, 1, 1))
        self.upsampler = nn.PixelShuffle(upscale)

    def forward(self, x):
        out = x
        for layer in self.body:
            out = layer(out)
        out = self.upsampler(out)
        base = F.interpolate(x, scale_factor=self.upscale, mode='nearest')
        out += base
        return out


def random_network(features, blocks, seed):
    """Default initialisation, but PReLU slopes that differ per channel (the default is all 0.25,
    which would hide a slope applied along the wrong axis)."""
    torch.manual_seed(seed)
    net = SRVGGNetCompact(num_feat=features, num_conv=blocks)
    with torch.no_grad():
        for layer in net.body:
            if isinstance(layer, nn.PReLU):
                layer.weight.uniform_(-0.5, 0.5)
    return net.eval()


def write_f32(path, tensor):
    tensor.detach().numpy().astype('<f4').tofile(path)


def write_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    plain = random_network(8, 1, seed=1)
    ema = random_network(8, 1, seed=2)
    torch.save({'params': plain.state_dict()}, os.path.join(folder, 'compact-zip.pth'))
    torch.save({'params': plain.state_dict()}, os.path.join(folder, 'compact-legacy.pth'),
               _use_new_zipfile_serialization=False)
    torch.save({'params': plain.state_dict(), 'params_ema': ema.state_dict()},
               os.path.join(folder, 'compact-ema.pth'))
    generator = torch.Generator().manual_seed(3)
    with torch.no_grad():
        for height, width in ((32, 40), (6, 8)):
            x = torch.rand(1, 3, height, width, generator=generator)
            write_f32(os.path.join(folder, f'input-{height}x{width}.f32'), x)
            write_f32(os.path.join(folder, f'output-{height}x{width}.f32'), plain(x))
            if (height, width) == (6, 8):
                write_f32(os.path.join(folder, f'ema-output-{height}x{width}.f32'), ema(x))


def write_full_size(pth, onnx_path):
    net = random_network(64, 32, seed=4)
    torch.save({'params': net.state_dict()}, pth)
    if onnx_path:
        torch.onnx.export(net, torch.rand(1, 3, 64, 64), onnx_path, opset_version=13,
                          input_names=['input'], output_names=['output'],
                          dynamic_axes={'input': {2: 'height', 3: 'width'}, 'output': {2: 'out_height', 3: 'out_width'}})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('folder', nargs='?',
                        default=os.path.join(os.path.dirname(__file__), '..', 'tests', 'engine', 'fixtures', 'pytorch'))
    parser.add_argument('--full-size')
    parser.add_argument('--export-onnx')
    args = parser.parse_args()
    if args.full_size:
        write_full_size(args.full_size, args.export_onnx)
    else:
        write_fixtures(args.folder)


if __name__ == '__main__':
    main()
