/*
 * Defines the storage and starting values of the material and particle set-up globals declared in
 * the header, and formats CT numbers as material names.
 */
#include "core/material_settings.h"

#include <cstdio>

namespace brix {

int Nmat = 0;
int Npart = 0;
bool lAllowHUClamping = false;
bool lUseInternalHU2Mat = false;
bool isUsingMrHead = false;
bool isProtonTherapy = false;
bool isElectroMagneticModel = false;
bool isGeorayOnly = false;
int uidBaseHUMat = 10000;
int imat_Water = -1;
int imat_Air = -1;
float compositionTolerance = 1e-4f;

std::string HU_to_String(int hu) {
  char text[32];
  // A 32-byte buffer holds any int, since "HU" plus at most eleven characters fits.
  std::snprintf(text, sizeof(text), "HU%+5d", hu);
  return text;
}

}  // namespace brix
