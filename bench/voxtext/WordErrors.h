#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The fewest word substitutions, deletions and insertions that turn the
// reference into the hypothesis; among equally short edits, the one with the
// most substitutions, as alignment tools count them.
struct WordErrors {
  std::size_t substitutions = 0;
  std::size_t deletions = 0;
  std::size_t insertions = 0;
  std::size_t referenceWords = 0;

  std::size_t errors() const { return substitutions + deletions + insertions; }
  // Errors over reference words; an empty reference counts every inserted word.
  double rate() const {
    return referenceWords == 0 ? double(insertions) : double(errors()) / double(referenceWords);
  }
};

// Two rows of the edit table at a time: memory grows with the hypothesis only.
WordErrors countWordErrors(const std::vector<std::string>& reference,
                           const std::vector<std::string>& hypothesis);

}  // namespace bench
