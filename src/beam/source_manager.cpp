#include "beam/source_manager.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

#include "beam/pencil_beams.h"

namespace brix {

SourceManager sourceManager;

namespace {

// A spot this close to the spacing counts as at the spacing: the beam positions are floats of a few
// tens of cm, whose rounding is below 1e-5 cm.
constexpr double kSpacingSlack = 1e-5;  // [cm]

}  // namespace

Source* SourceManager::getSource(int i) const {
  if (i < 0 || i >= numSources()) return nullptr;
  return sources_[static_cast<std::size_t>(i)];
}

void SourceManager::info() const {
  std::cout << "List of sources:" << std::endl;
  for (int j = 1; j <= numSources(); ++j) std::printf("%2d: %s\n", j, "source ???");
  std::fflush(stdout);
}

void filterPBline(double ds) {
  if (penbeams.size() <= 1) return;
  // Last kept spot of each line.
  std::map<int, vec3dRT> lastKept;
  std::vector<bool> keep(penbeams.size(), false);
  for (std::size_t i = 0; i < penbeams.size(); ++i) {
    const PencilBeam& b = penbeams[i];
    auto it = lastKept.find(b.pbline);
    if (it == lastKept.end()) {
      lastKept.emplace(b.pbline, b.P);
      keep[i] = true;
      continue;
    }
    const double dx = double(b.P.x) - it->second.x, dy = double(b.P.y) - it->second.y;
    if (ds <= 0 || std::sqrt(dx * dx + dy * dy) >= ds - kSpacingSlack) {
      it->second = b.P;
      keep[i] = true;
    }
  }
  std::cout << "\nNum of pblines: " << lastKept.size() << "\nOld count of pencilbeams " << penbeams.size() << "\n";
  for (std::size_t i = penbeams.size(); i-- > 0;)
    if (!keep[i]) penbeams.erase(penbeams.begin() + static_cast<std::ptrdiff_t>(i));
  std::cout << "New count of pencilbeams " << penbeams.size() << std::endl;
}

}  // namespace brix
