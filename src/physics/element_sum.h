// The nuclear mass cross section of a step's material as the sum over its elements, and the element a
// nuclear event happens on. Shared by the elastic and the nonelastic processes; inlined into both.
#pragma once

#include "core/random.h"
#include "materials/material_manager.h"
#include "records/step.h"

namespace brix {

//! Sum over the elements j of the material at the step's start (imatA) of elementXsec(j) [cm2/g]. With uid
//! not null, *uid becomes the UID of one element drawn from the step's random stream with probability
//! elementXsec(j) / sum (the last element if rounding leaves the draw above every running sum), or -1
//! without a draw when the material has no elements or the sum is not positive.
template <typename ElementXsec>
inline float sumOverElements(Step& step, int* uid, ElementXsec elementXsec) {
  const int imat = step.imatA;
  const int n = matManager.getMat_numEl(imat);
  float S = 0.0f;
  for (int j = 0; j < n; ++j) S += elementXsec(j);
  if (uid != nullptr) {
    if (n <= 0 || !(S > 0.0f)) {
      *uid = -1;
    } else {
      // The running sums are formed again in the same order, so they reproduce S exactly.
      const float u = myfrand(&step.randState) * S;
      float c = 0.0f;
      *uid = matManager.getMat_El_UID(imat, n - 1);
      for (int j = 0; j < n; ++j) {
        c += elementXsec(j);
        if (u <= c) {
          *uid = matManager.getMat_El_UID(imat, j);
          break;
        }
      }
    }
  }
  return S;
}

}  // namespace brix
