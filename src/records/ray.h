// The particle records.
//
// RayGPU_s (the host calls it RayGPU) is the 136-byte particle record that crosses into the GPU engine in
// the primary lists; the GPU library includes this header and the device program declares the same
// layout, so every field has a fixed width and a pinned offset (little-endian, no implicit padding).
//
// Ray is one particle on the CPU, 192 bytes: the RayGPU_s fields in the same places, then the UIDs of the
// particle, its ancestor and its parent and the plugin buffer that secondaries inherit. Primary-list
// dumps and the ray dump write Ray records whole, so its layout is a file format as well.
//
// Position convention: when ireg names a region, x is the position inside voxel currvxl measured from the
// voxel's lower corner along the region's axes and v is in the region's axes; when ireg is 255 the
// particle is not located yet and x and v are global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/vec3d.h"

namespace brix {

//! Kinetic energy that marks a particle whose transport is over; tracking skips negative energies.
inline constexpr double kRayFinishedT = -666.0;

struct RayGPU_s {
  double buffer[8];     //!< scratch of the GPU engine; the host's tracking does not read it
  uint64_t randState;   //!< xorshift64 state of the particle's random stream
  double T;             //!< kinetic energy [MeV]; -666 when the transport is over
  vec3dRT x;            //!< position (see the convention above) [cm]
  vec3dRT v;            //!< direction cosines
  float nlambda;        //!< remaining mean free paths to the next discrete interaction
  float wei;            //!< statistical weight
  uint32_t jpb;         //!< pencil-beam index
  uint16_t igeom;       //!< geometry set-up index
  uint16_t ireg;        //!< region UID; 255 = not located
  ui3ds currvxl;        //!< voxel index (i, j, k)
  int8_t idxin;         //!< voxel element code of x (0 = inside the voxel)
  int8_t idxout;        //!< exit element code (the GPU engine's; the host neither sets nor reads it)
  uint8_t iray;         //!< particle-table index
  uint8_t generation;   //!< 1 for a primary, the parent's generation + 1 for a secondary
  uint8_t padding[6];   //!< kept zero so that records compare and dump byte for byte
};
using RayGPU = RayGPU_s;

static_assert(sizeof(RayGPU_s) == 136 && alignof(RayGPU_s) == 8);
static_assert(offsetof(RayGPU_s, buffer) == 0 && offsetof(RayGPU_s, randState) == 64 &&
              offsetof(RayGPU_s, T) == 72 && offsetof(RayGPU_s, x) == 80 && offsetof(RayGPU_s, v) == 92 &&
              offsetof(RayGPU_s, nlambda) == 104 && offsetof(RayGPU_s, wei) == 108 &&
              offsetof(RayGPU_s, jpb) == 112 && offsetof(RayGPU_s, igeom) == 116 &&
              offsetof(RayGPU_s, ireg) == 118 && offsetof(RayGPU_s, currvxl) == 120 &&
              offsetof(RayGPU_s, idxin) == 126 && offsetof(RayGPU_s, idxout) == 127 &&
              offsetof(RayGPU_s, iray) == 128 && offsetof(RayGPU_s, generation) == 129 &&
              offsetof(RayGPU_s, padding) == 130);

//! Size of the plugin buffer a particle carries and its secondaries inherit.
inline constexpr int kPluginBufferBytes = 24;

// The leading fields repeat RayGPU_s one for one (pinned below) so that Ray stays a plain record whose
// first 136 bytes are a RayGPU_s; toRayGPU and fromRayGPU copy them.
struct Ray {
  double buffer[8];
  uint64_t randState;
  double T;
  vec3dRT x;
  vec3dRT v;
  float nlambda;
  float wei;
  uint32_t jpb;
  uint16_t igeom;
  uint16_t ireg;
  ui3ds currvxl;
  int8_t idxin;
  int8_t idxout;
  uint8_t iray;
  uint8_t generation;
  uint8_t padding[6];
  int64_t UID;                             //!< particle UID; -1 until the creator assigns one
  int64_t ancestorUID;                     //!< UID of the primary the particle descends from
  int64_t parentUID;                       //!< UID of the particle whose step made it
  char pluginBuffer[kPluginBufferBytes];   //!< owned by plugins; secondaries inherit it
  int32_t reserved0;                       //!< 0 for a particle made from a step point
  float reserved1;                         //!< +infinity for a particle made from a step point
};

static_assert(sizeof(Ray) == 192 && alignof(Ray) == 8);
static_assert(offsetof(Ray, buffer) == offsetof(RayGPU_s, buffer) &&
              offsetof(Ray, randState) == offsetof(RayGPU_s, randState) &&
              offsetof(Ray, T) == offsetof(RayGPU_s, T) && offsetof(Ray, x) == offsetof(RayGPU_s, x) &&
              offsetof(Ray, v) == offsetof(RayGPU_s, v) &&
              offsetof(Ray, nlambda) == offsetof(RayGPU_s, nlambda) &&
              offsetof(Ray, wei) == offsetof(RayGPU_s, wei) && offsetof(Ray, jpb) == offsetof(RayGPU_s, jpb) &&
              offsetof(Ray, igeom) == offsetof(RayGPU_s, igeom) &&
              offsetof(Ray, ireg) == offsetof(RayGPU_s, ireg) &&
              offsetof(Ray, currvxl) == offsetof(RayGPU_s, currvxl) &&
              offsetof(Ray, idxin) == offsetof(RayGPU_s, idxin) &&
              offsetof(Ray, idxout) == offsetof(RayGPU_s, idxout) &&
              offsetof(Ray, iray) == offsetof(RayGPU_s, iray) &&
              offsetof(Ray, generation) == offsetof(RayGPU_s, generation) &&
              offsetof(Ray, padding) == offsetof(RayGPU_s, padding));
static_assert(offsetof(Ray, UID) == 136 && offsetof(Ray, ancestorUID) == 144 && offsetof(Ray, parentUID) == 152 &&
              offsetof(Ray, pluginBuffer) == 160 && offsetof(Ray, reserved0) == 184 &&
              offsetof(Ray, reserved1) == 188);

//! A zeroed particle record: every byte 0, then UIDs -1, weight 1, unlocated (ireg 255).
inline Ray blankRay() {
  Ray r;
  std::memset(&r, 0, sizeof r);
  r.UID = r.ancestorUID = r.parentUID = -1;
  r.wei = 1;
  r.ireg = 255;
  return r;
}

//! The first 136 bytes of a particle: the record that crosses into the GPU engine.
inline RayGPU_s toRayGPU(const Ray& r) {
  RayGPU_s g;
  std::memcpy(&g, &r, sizeof g);
  return g;
}

//! A CPU particle from a GPU record; the tail (UIDs, plugin buffer, reserved) is taken from tail.
inline Ray fromRayGPU(const RayGPU_s& g, const Ray& tail) {
  Ray r = tail;
  std::memcpy(&r, &g, sizeof g);
  return r;
}

}  // namespace brix
