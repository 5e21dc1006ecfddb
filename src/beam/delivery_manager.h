// The delivery plan as the program entry drives it: region hierarchy, delivery sequence, phases and
// batches. Declared here for the start-up; the members and bodies come with the beam model and delivery.
#pragma once

#include <cstdint>

namespace brix {

class DeliveryManager {
 public:
  //! Runs the region-hierarchy lines (group, set_parent, allowOverlapping, copy); a bad line ends the run.
  void parseRegionHierarchyCommands();
  //! Rebuilds the region parent/children links from the delivery groups.
  void masters2children();
  //! Runs the delivery directives in order and builds the phases and their elements.
  void parseSequence();
  //! Recomputes each phase element's first primary index; prints the phases report when asked.
  void phasesReport();
  //! Cuts the phase elements into batches of at most that many primaries.
  void splitDeliveryInBatches(int maxPrimariesPerBatch);
  //! Number of batches.
  int getNumBatches();
  //! Sum of the primaries assigned to batches (0 before splitting).
  std::uint64_t getTotalNumOfPrimaries();
};

extern DeliveryManager deliveryManager;  //!< the run's delivery plan

}  // namespace brix
