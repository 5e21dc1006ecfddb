#include "tracking/gpu_engine_glue.h"

#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"

namespace brix {

int (*bgeResetScorerFn)(int, int) = nullptr;

int bge_resetScorer(int ireg, int iscorer) {
  if (!bgeResetScorerFn) {
    std::cerr << redcolor << "GPU engine function bge_resetScorer not found" << normalcolor << "\n";
    haltWithError();
  }
  if (bgeResetScorerFn(ireg, iscorer) != 0) {
    std::cout << "Could not find or reset scorer " << iscorer << " of region " << ireg << "\n";
    return -1;
  }
  return 0;
}

}  // namespace brix
