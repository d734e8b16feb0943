#!/usr/bin/python3
"""Runs the reference implementation (openai-whisper, with Debian's
python3-torch) on a model file of ours and writes what the C++ engine is
held against.

    reference.py MODEL.vxw AUDIO.wav OUTDIR [--language en]

AUDIO.wav: 16 kHz mono 16-bit. OUTDIR gets:
  samples.f32        the audio as float32 samples (int16 / 32768)
  mel.f32            the log-mel spectrogram of the first window, 80 x 3000
  encoder.f32        the encoder's output for it, 1500 x d
  tokens.json        the start-of-transcript sequence, the greedy tokens of the
                     window (with timestamps), and the text
  logits.f32         the decoder's logits at every position of
                     sot sequence + greedy tokens, (positions x n_vocab)
  transcript.json    transcribe() with word timestamps, temperature 0
  alignment.f32      the alignment heads' cross-attention weights for
                     sot sequence + text tokens + eot (heads x tokens x 1500)

Needs openai-whisper importable (the pinned sdist unpacked on PYTHONPATH) and
tiktoken; a development tool, not part of the build.
"""

import argparse
import json
import os
import wave

import numpy as np
import torch
import whisper
from whisper.model import ModelDimensions, Whisper, disable_sdpa

import vxw


def load(path):
    model_file = vxw.read(path)
    dims = ModelDimensions(**model_file["dims"])
    model = Whisper(dims)
    state = {k: torch.from_numpy(np.array(v)) for k, v in model_file["tensors"].items()}
    model.load_state_dict(state, strict=True)
    heads = torch.zeros(dims.n_text_layer, dims.n_text_head, dtype=torch.bool)
    for layer, head in model_file["alignment_heads"]:
        heads[layer, head] = True
    model.register_buffer("alignment_heads", heads.to_sparse(), persistent=False)
    return model.eval(), model_file


def read_wav(path):
    with wave.open(path) as w:
        assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
        raw = w.readframes(w.getnframes())
    return np.frombuffer(raw, dtype="<i2").astype(np.float32) / 32768.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("model")
    parser.add_argument("audio")
    parser.add_argument("out")
    parser.add_argument("--language", default="en")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    torch.set_num_threads(2)
    model, model_file = load(args.model)
    tokenizer = whisper.tokenizer.get_tokenizer(True, num_languages=len(model_file["languages"]),
                                                language=args.language, task="transcribe")
    # The file's suppressed tokens are the reference's non-speech tokens and
    # its special tokens.
    expected = set(tokenizer.non_speech_tokens) | {
        tokenizer.transcribe, tokenizer.translate, tokenizer.sot, tokenizer.sot_prev,
        tokenizer.sot_lm, tokenizer.no_speech}
    assert set(model_file["suppressed"]) <= expected, set(model_file["suppressed"]) ^ expected

    samples = read_wav(args.audio)
    samples.astype("<f4").tofile(os.path.join(args.out, "samples.f32"))
    mel = whisper.log_mel_spectrogram(torch.from_numpy(samples), 80, padding=whisper.audio.N_SAMPLES)
    window = whisper.pad_or_trim(mel, whisper.audio.N_FRAMES)
    window.numpy().astype("<f4").tofile(os.path.join(args.out, "mel.f32"))
    with torch.no_grad():
        audio = model.encoder(window[None])
        audio[0].numpy().astype("<f4").tofile(os.path.join(args.out, "encoder.f32"))
        options = whisper.DecodingOptions(language=args.language, temperature=0.0, fp16=False)
        result = whisper.decode(model, window, options)
        sot = list(tokenizer.sot_sequence)
        sequence = sot + list(result.tokens)
        logits = model.decoder(torch.tensor([sequence]), audio)[0]
        logits.numpy().astype("<f4").tofile(os.path.join(args.out, "logits.f32"))
        text_tokens = [t for t in result.tokens if t < tokenizer.eot]
        full = sot + [tokenizer.no_timestamps] + text_tokens + [tokenizer.eot]
        weights = [None] * model.dims.n_text_layer
        hooks = [block.cross_attn.register_forward_hook(
            lambda _, ins, outs, index=i: weights.__setitem__(index, outs[-1][0]))
            for i, block in enumerate(model.decoder.blocks)]
        with disable_sdpa():
            model.decoder(torch.tensor([full]), audio)
        for hook in hooks:
            hook.remove()
        heads = np.stack([weights[layer][head].softmax(dim=-1).numpy()
                          for layer, head in model_file["alignment_heads"]])
        heads.astype("<f4").tofile(os.path.join(args.out, "alignment.f32"))
    with open(os.path.join(args.out, "tokens.json"), "w") as f:
        json.dump({"sot_sequence": sot, "tokens": list(result.tokens), "text": result.text,
                   "alignment_tokens": full, "no_speech_prob": result.no_speech_prob,
                   "avg_logprob": result.avg_logprob,
                   "logits_shape": list(logits.shape), "alignment_shape": list(heads.shape)},
                  f, indent=1)
    transcript = whisper.transcribe(model, samples, language=args.language, temperature=0.0,
                                    word_timestamps=True, fp16=False,
                                    condition_on_previous_text=False)
    for segment in transcript["segments"]:
        segment.pop("tokens", None)
    with open(os.path.join(args.out, "transcript.json"), "w") as f:
        json.dump({"text": transcript["text"], "segments": transcript["segments"]}, f, indent=1,
                  ensure_ascii=False)


if __name__ == "__main__":
    main()
