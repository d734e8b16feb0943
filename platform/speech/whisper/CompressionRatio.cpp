/*
 * Divides a text's length by its zlib-compressed length, so repetitive text scores high; empty
 * text or a failed compression gives 0.
 */
#include "platform/speech/whisper/CompressionRatio.h"

#include <zlib.h>

#include <vector>

namespace platform::speech::whisper {

double compressionRatio(const std::string& text) {
  if (text.empty()) return 0;
  // compressBound sizes the buffer for the worst case, and compress2 overwrites compressedSize
  // with the real length.
  uLongf compressedSize = compressBound(static_cast<uLong>(text.size()));
  std::vector<Bytef> compressed(compressedSize);
  const int status = compress2(compressed.data(), &compressedSize,
                               reinterpret_cast<const Bytef*>(text.data()),
                               static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
  if (status != Z_OK || compressedSize == 0) return 0;
  return static_cast<double>(text.size()) / static_cast<double>(compressedSize);
}

}  // namespace platform::speech::whisper
