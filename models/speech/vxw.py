"""voxtext's speech model file (docs/speech-model-format.md): writing and reading."""

import struct

import numpy as np

MAGIC = b"VXWHISP1"
VERSION = 1
DIMENSION_NAMES = ("n_mels", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer",
                   "n_vocab", "n_text_ctx", "n_text_state", "n_text_head", "n_text_layer")
SPECIAL_NAMES = ("eot", "sot", "translate", "transcribe", "sot_lm", "sot_prev", "no_speech",
                 "no_timestamps", "timestamp_begin")
F32, F16 = 0, 1


def block_names(prefix, cross):
    """The tensors of one residual attention block, in file order."""
    names = [f"{prefix}.attn_ln.weight", f"{prefix}.attn_ln.bias",
             f"{prefix}.attn.query.weight", f"{prefix}.attn.query.bias",
             f"{prefix}.attn.key.weight",
             f"{prefix}.attn.value.weight", f"{prefix}.attn.value.bias",
             f"{prefix}.attn.out.weight", f"{prefix}.attn.out.bias"]
    if cross:
        names += [f"{prefix}.cross_attn_ln.weight", f"{prefix}.cross_attn_ln.bias",
                  f"{prefix}.cross_attn.query.weight", f"{prefix}.cross_attn.query.bias",
                  f"{prefix}.cross_attn.key.weight",
                  f"{prefix}.cross_attn.value.weight", f"{prefix}.cross_attn.value.bias",
                  f"{prefix}.cross_attn.out.weight", f"{prefix}.cross_attn.out.bias"]
    names += [f"{prefix}.mlp_ln.weight", f"{prefix}.mlp_ln.bias",
              f"{prefix}.mlp.0.weight", f"{prefix}.mlp.0.bias",
              f"{prefix}.mlp.2.weight", f"{prefix}.mlp.2.bias"]
    return names


def tensor_names(dims):
    """Every tensor of a model with these dimensions, in file order."""
    names = ["encoder.conv1.weight", "encoder.conv1.bias", "encoder.conv2.weight",
             "encoder.conv2.bias", "encoder.positional_embedding"]
    for i in range(dims["n_audio_layer"]):
        names += block_names(f"encoder.blocks.{i}", cross=False)
    names += ["encoder.ln_post.weight", "encoder.ln_post.bias",
              "decoder.token_embedding.weight", "decoder.positional_embedding"]
    for i in range(dims["n_text_layer"]):
        names += block_names(f"decoder.blocks.{i}", cross=True)
    names += ["decoder.ln.weight", "decoder.ln.bias"]
    return names


def write(path, dims, special, languages, tokens, suppressed, mel_filters, alignment_heads,
          tensors, weight_type=F16):
    """Writes a model file. `tensors` maps every name of tensor_names(dims) to
    a float array; positional embeddings and norms stay f32, the rest take
    `weight_type`."""
    assert len(tokens) == dims["n_vocab"]
    out = [MAGIC, struct.pack("<I", VERSION)]
    out += [struct.pack("<I", dims[n]) for n in DIMENSION_NAMES]
    out += [struct.pack("<I", special[n]) for n in SPECIAL_NAMES]
    out.append(struct.pack("<I", len(languages)))
    for code, token in languages:
        raw = code.encode("ascii")
        out += [struct.pack("<B", len(raw)), raw, struct.pack("<I", token)]
    out.append(struct.pack("<I", len(tokens)))
    for raw in tokens:
        out += [struct.pack("<H", len(raw)), raw]
    out.append(struct.pack("<I", len(suppressed)))
    out += [struct.pack("<I", t) for t in suppressed]
    mel = np.ascontiguousarray(mel_filters, dtype="<f4")
    out += [struct.pack("<II", *mel.shape), mel.tobytes()]
    out.append(struct.pack("<I", len(alignment_heads)))
    out += [struct.pack("<II", layer, head) for layer, head in alignment_heads]
    names = tensor_names(dims)
    assert set(names) == set(tensors), set(names) ^ set(tensors)
    out.append(struct.pack("<I", len(names)))
    for name in names:
        value = np.asarray(tensors[name])
        wide = value.ndim == 1 or "positional_embedding" in name
        kind = F32 if wide or weight_type == F32 else F16
        data = np.ascontiguousarray(value, dtype="<f4" if kind == F32 else "<f2")
        raw = name.encode("ascii")
        out += [struct.pack("<H", len(raw)), raw, struct.pack("<BB", kind, value.ndim)]
        out += [struct.pack("<I", d) for d in value.shape]
        out.append(data.tobytes())
    with open(path, "wb") as f:
        for part in out:
            f.write(part)


def read(path):
    """Reads a model file back: a dict of its fields, tensors as f32 arrays."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return values

    def raw(n):
        nonlocal pos
        chunk = data[pos:pos + n]
        assert len(chunk) == n, "model file truncated"
        pos += n
        return chunk

    assert raw(8) == MAGIC, "not a voxtext model file"
    assert take("<I")[0] == VERSION
    dims = dict(zip(DIMENSION_NAMES, take("<10I")))
    special = dict(zip(SPECIAL_NAMES, take("<9I")))
    languages = []
    for _ in range(take("<I")[0]):
        code = raw(take("<B")[0]).decode("ascii")
        languages.append((code, take("<I")[0]))
    tokens = [raw(take("<H")[0]) for _ in range(take("<I")[0])]
    suppressed = list(take(f"<{take('<I')[0]}I"))
    rows, cols = take("<II")
    mel = np.frombuffer(raw(rows * cols * 4), dtype="<f4").reshape(rows, cols)
    heads = [take("<II") for _ in range(take("<I")[0])]
    tensors = {}
    for _ in range(take("<I")[0]):
        name = raw(take("<H")[0]).decode("ascii")
        kind, rank = take("<BB")
        shape = take(f"<{rank}I")
        size = int(np.prod(shape)) * (4 if kind == F32 else 2)
        values = np.frombuffer(raw(size), dtype="<f4" if kind == F32 else "<f2")
        tensors[name] = values.astype(np.float32).reshape(shape)
    assert pos == len(data), "trailing bytes"
    return {"dims": dims, "special": special, "languages": languages, "tokens": tokens,
            "suppressed": suppressed, "mel_filters": mel, "alignment_heads": heads,
            "tensors": tensors}
