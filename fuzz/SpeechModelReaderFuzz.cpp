// The speech model reader fed arbitrary bytes: it reads a model or says why
// not, and a model it reads is whole: the token table as long as the
// vocabulary, the mel filters as their dimensions say, and every tensor as
// large as its shape.
#include "FuzzInput.h"
#include "platform/speech/whisper/ModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::speech::whisper;
  const ModelRead read = parseModelFile(std::span(data, size));
  if (!read.model) {
    fuzz::check(!read.error.empty(), "a refusal says why");
    return 0;
  }
  const ModelFile& m = *read.model;
  fuzz::check(m.tokens.size() == std::size_t(m.dims.nVocab), "one token per vocabulary entry");
  fuzz::check(m.melFilters.size() == std::size_t(m.dims.nMels) * kFftBins, "mel filters as wide as the FFT");
  for (const auto& [name, tensor] : m.tensors) {
    std::size_t count = 1;
    for (int dim : tensor.shape) count *= std::size_t(dim);
    fuzz::check(count == tensor.size() && count == tensor.values().size(), "tensor data as large as its shape");
    fuzz::check(tensor.data.empty() != tensor.half.empty(), "values held one way");
  }
  fuzz::check(m.tensors.count("decoder.token_embedding.weight") == 1, "the output projection is there");
  return 0;
}
