#include "output/scorer_accumulator.h"

namespace brix {

std::map<int, std::map<int, tag_DenseMap>> scorerAccumulator;

}  // namespace brix
