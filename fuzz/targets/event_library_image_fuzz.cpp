// The engine's nuclear event library image: checked as the loader checks it, then every event the sampling
// can pick (energies across and beyond the library's range, deviates 0 to 1) read fragment by fragment. A
// fragment of a library the checks take is a nucleus of at most the charge of projectile and target, of
// a finite energy up to what the projectile brings and a direction the sampling can normalise, and the
// library holds protons on carbon-12, the nuclei of the slot it is read for (else the target traps).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "physics/nuclear_inelastic_data.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The loader hands the checks a block of its own, exactly the file's size.
  const std::vector<char> image(data, data + size);
  std::string error;
  if (!brix::validateEventLibrary(image.data(), image.size(), "data/nuc/libEvents_p_C12.dat", error) ||
      !brix::checkEventLibrarySlot(image.data(), "libEvents_p_C12.dat", "data/nuc/libEvents_p_C12.dat",
                                   error))
    return 0;
  brix::myLibHeader h;
  std::memcpy(&h, image.data(), sizeof h);
  if (h.projZ != 1 || h.projA != 1 || h.targZ != 6 || h.targA != 12) __builtin_trap();  // another slot's
  volatile float sum = 0;
  for (double fraction : {-0.5, 0.0, 0.25, 0.5, 0.999, 1.0, 2.0}) {
    const double T = h.Ekmin + fraction * (static_cast<double>(h.Ekmax) - h.Ekmin);
    for (float u : {0.0f, 0.5f, 0.9999999f, 1.0f}) {
      const char* rec = brix::eventLibraryRecord(image.data(), T, u);
      if (rec == nullptr) continue;
      brix::myLibEventHeader eh;
      std::memcpy(&eh, rec, sizeof eh);
      for (int j = 0; j < eh.nfrag; ++j) {
        brix::myLibFrag f;
        std::memcpy(&f, rec + sizeof eh + static_cast<std::size_t>(j) * sizeof f, sizeof f);
        sum = sum + f.Ek;
        if (f.Z == 0 && f.A == 0) continue;
        const double length = std::sqrt(double(f.Cx) * f.Cx + double(f.Cy) * f.Cy + double(f.Cz) * f.Cz);
        if (!(length >= 1e-3 && length <= 1e3) || !(f.Ek >= 0 && f.Ek <= double(h.Ekmax) + 50) ||
            f.Z > h.projZ + h.targZ || f.A > h.projA + h.targA || f.Z > f.A)
          __builtin_trap();
      }
    }
  }
  return 0;
}
