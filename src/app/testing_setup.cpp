#include "app/testing_setup.h"

#include <iostream>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/physics_settings.h"
#include "geometry/region_manager.h"
#include "setup/run_setup.h"

namespace brix {

void testingSetup(float nprimPerBeam) {
  nprimBenchmark = static_cast<int>(nprimPerBeam);
  init();
  centroidPB();
  penbeams_all = penbeams;
  deliveryManager.masters2children();
  deliveryManager.parseSequence();
  deliveryManager.splitDeliveryInBatches(40000000);
  regManager.writeScene("geom");
  // A failed check is a failure of the mode, not a success: status 1 after the check's own report.
  if (checkGeometrySetups_in_parallel()) haltWithError();
  std::cout << "Tracking flags [dEdx,fluc,mcs,nuc_el,nuc_inel] = [" << (lTracking_dEdx ? 1 : 0) << ","
            << (lTracking_fluc ? 1 : 0) << "," << (lTracking_mcs ? 1 : 0) << "," << (lTracking_nuc_el ? 1 : 0)
            << "," << (lTracking_nuc_inel ? 1 : 0) << "]\n";
}

}  // namespace brix
