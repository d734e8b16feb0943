#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::speech::whisper {

// IEEE 754 half precision (as 16-bit patterns) to single, exactly:
// subnormals, infinities and NaNs included.
float halfToFloat(std::uint16_t half);

// out[i] = halfToFloat(in[i]) for n values.
void widenHalves(const std::uint16_t* in, std::size_t n, float* out);

// y = W x for W of `rows` × `cols` half-precision values, row-major, and x of
// cols floats; sums in single precision. Rows [firstRow, endRow) only, so
// callers can share a product between threads.
void halfMatrixVector(const std::uint16_t* w, int cols, const float* x, float* y, int firstRow, int endRow);

// The same for a few vectors at once (beams decoded side by side): x holds
// `vectors` rows of cols floats and y as many rows of `outputs` floats, and
// y[v][r] = (W x[v])[r] for r in [firstRow, endRow). Each weight is widened
// once for all of them.
void halfMatrixVectors(const std::uint16_t* w, int cols, const float* x, int vectors, float* y, int outputs,
                       int firstRow, int endRow);

}  // namespace platform::speech::whisper
