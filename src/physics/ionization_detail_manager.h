// The ionization-detail package as the set-up and the result output reach it. The package itself (the
// cluster-size database and its scoring) is not in this build: the set-up stops with "not available" when
// a run asks for ionization detail, so no ionization-detail scorer reaches the output with components.
#pragma once

#include <string>
#include <vector>

namespace brix {

class IonizationDetailManager {
 public:
  IonizationDetailManager();
  //! Name of scorer component k: "TL" (track length) for 0, then the database quantities.
  std::string getComponentName(int k) const;

  std::vector<std::string> components{"TL"};       //!< component names, track length first
  std::vector<std::string> perTrackLengthQuantities;  //!< quantities mapped per cm ("f1" ... "f20")
  bool allPerTrackLength = false;  //!< every quantity per cm
  bool rawTrackLength = false;     //!< also write the raw track length map
};

extern IonizationDetailManager ionizationDetailManager;

//! Set-up step of the ionization-detail package: nothing when the run asks for none (no
//! "ionizationDetail" block, no ionization-detail scorer); otherwise the run stops with "not available".
void initIonizationDetail();

}  // namespace brix
