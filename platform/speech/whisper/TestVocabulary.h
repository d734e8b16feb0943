#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/speech/whisper/ModelFile.h"

namespace platform::speech::whisper {

// A hand-made token table with the shape of the real one: text tokens, then
// <|endoftext|>, <|startoftranscript|>, two languages, the task and other
// special tokens, then timestamps <|0.00|> to <|2.00|>.
struct TestVocabulary {
  // Text tokens, by id.
  static inline const std::vector<std::string> kText = {
      " Hello",        // 0
      " world",        // 1
      ",",             // 2
      ".",             // 3
      "!",             // 4
      " Hel",          // 5
      "lo",            // 6
      " don",          // 7
      "'t",            // 8
      " \xE4\xBD",     // 9: a space and the first two bytes of 你
      "\xA0",          // 10: its last byte
      "\xE5\xA5\xBD",  // 11: 好
      " \"",           // 12
      " (",            // 13
      "\"",            // 14
      " ",             // 15
      " the",          // 16
      " you",          // 17
      "'",             // 18
      "uff",           // 19
  };
  static constexpr int kEot = 20;
  static constexpr int kSot = 21;
  static constexpr int kEnglish = 22;
  static constexpr int kChinese = 23;
  static constexpr int kTranslate = 24;
  static constexpr int kTranscribe = 25;
  static constexpr int kSotLm = 26;
  static constexpr int kSotPrev = 27;
  static constexpr int kNoSpeech = 28;
  static constexpr int kNoTimestamps = 29;
  static constexpr int kTimestampBegin = 30;
  static constexpr int kTimestamps = 101;  // 0.00 s to 2.00 s
  static constexpr int kVocab = kTimestampBegin + kTimestamps;

  static int timestamp(double seconds) { return kTimestampBegin + static_cast<int>(seconds * 50 + 0.5); }

  // A model file holding the table and no weights.
  static ModelFile model() {
    ModelFile model;
    model.dims.nVocab = kVocab;
    model.dims.nTextCtx = 16;
    model.dims.nAudioCtx = 1500;
    model.special = {kEot, kSot, kTranslate, kTranscribe, kSotLm,
                     kSotPrev, kNoSpeech, kNoTimestamps, kTimestampBegin};
    model.languages = {{"en", kEnglish}, {"zh", kChinese}};
    model.tokens = kText;
    for (const char* name : {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|zh|>",
                             "<|translate|>", "<|transcribe|>", "<|startoflm|>",
                             "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"}) {
      model.tokens.emplace_back(name);
    }
    for (int i = 0; i < kTimestamps; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "<|%d.%02d|>", i / 50, (i % 50) * 2);
      model.tokens.emplace_back(name);
    }
    model.suppressed = {13};  // " (" is a non-speech symbol
    return model;
  }
};

}  // namespace platform::speech::whisper
