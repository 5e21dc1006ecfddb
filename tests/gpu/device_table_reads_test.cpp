// The device's table reads on PoCL: the interpolation helpers that fetch only the texels taking part give
// what the image's linear filter gives, inside the table, on texel centres and past both edges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "device_program.h"

using brixtest::DeviceProgram;

namespace {

const char* const kTableReadsKernels = R"CL(
// Per coordinate pair (u, v): the filter's value and the helper's, for each of the five read forms.
__kernel void test_reads(__read_only image2d_t t2, __read_only image3d_t t3, __global const float2* uv,
                         __global float* out) {
  const int g = get_global_id(0);
  const float u = uv[g].x, v = uv[g].y;
  __global float* o = out + 10 * g;
  o[0] = read_imagef(t2, linearSampler, (float2)(u, 2.5f)).x;
  o[1] = linearAlongX2d(t2, u, 2);
  o[2] = read_imagef(t3, linearSampler, (float4)(u, 1.5f, 1.5f, 0.0f)).x;
  o[3] = linearAlongX3d(t3, u, 1, 1);
  o[4] = read_imagef(t3, linearSampler, (float4)(3.5f, v, 0.5f, 0.0f)).x;
  o[5] = linearAlongY3d(t3, 3, v, 0);
  o[6] = read_imagef(t3, linearSampler, (float4)(u, v, 1.5f, 0.0f)).x;
  o[7] = linearInXY3d(t3, u, v, 1);
  o[8] = read_imagef(t3, linearSampler, (float4)(u, v, 0.5f, 0.0f)).x;
  o[9] = linearInXY3d(t3, u, v, 0);
}
)CL";

class DeviceTableReads : public brixtest::DeviceProgramTest<DeviceTableReads> {
 public:
  static std::string kernels() { return kTableReadsKernels; }
};

}  // namespace

TEST_F(DeviceTableReads, HelpersGiveTheLinearFiltersValues) {
  DeviceProgram& p = *program_;
  // Tables of 6 x 4 (x 2) texels with values that differ in every texel (no two neighbours alike), so a
  // wrong texel or weight shows.
  constexpr int w = 6, h = 4, d = 2;
  std::vector<float> t2(std::size_t(w * h)), t3(std::size_t(w * h * d));
  for (int i = 0; i < w * h; ++i) t2[std::size_t(i)] = 1.0f + float(i * i % 17) + 0.125f * float(i);
  for (int i = 0; i < w * h * d; ++i) t3[std::size_t(i)] = 3.0f - float(i * 7 % 11) + 0.375f * float(i);
  // Coordinates: before the first centre (clamped), on centres, between them, on the last centre, past the
  // table, and far outside.
  const std::vector<float> coords = {-40.0f, -0.7f, 0.0f, 0.5f, 0.75f, 1.0f, 1.5f, 2.3125f, 3.99f,
                                     4.5f,   5.5f,  5.75f, 6.0f, 6.4f, 90.0f};
  std::vector<cl_float2> uv;
  for (float u : coords)
    for (float v : coords) uv.push_back(cl_float2{{u, v}});
  cl_kernel k = p.kernel("test_reads");
  DeviceProgram::arg(k, 0, p.image2d(t2, w, h));
  DeviceProgram::arg(k, 1, p.image3d(t3, w, h, d));
  DeviceProgram::arg(k, 2, p.buffer(uv));
  cl_mem out = p.buffer(std::vector<float>(10 * uv.size()));
  DeviceProgram::arg(k, 3, out);
  p.run(k, {uv.size()});
  const std::vector<float> r = p.read<float>(out, 10 * uv.size());
  const char* const forms[] = {"along x, 2D", "along x, 3D", "along y, 3D", "in x and y, 3D layer 1",
                               "in x and y, 3D layer 0"};
  for (std::size_t g = 0; g < uv.size(); ++g)
    for (int f = 0; f < 5; ++f) {
      const float filtered = r[10 * g + 2 * std::size_t(f)], helper = r[10 * g + 2 * std::size_t(f) + 1];
      // The same weights and texels: equal to float rounding of the weighted sum (a few ulp of values ~10-30).
      EXPECT_NEAR(helper, filtered, 1e-5f * std::fabs(filtered) + 1e-6f)
          << forms[f] << " at u = " << uv[g].s[0] << ", v = " << uv[g].s[1];
    }
  // On a texel centre the helper returns the texel itself; halfway between two centres their mean.
  const auto at = [&](float u, float v) {
    for (std::size_t g = 0; g < uv.size(); ++g)
      if (uv[g].s[0] == u && uv[g].s[1] == v) return g;
    return uv.size();
  };
  EXPECT_EQ(r[10 * at(1.5f, 0.0f) + 1], t2[2 * w + 1]);
  EXPECT_FLOAT_EQ(r[10 * at(1.0f, 0.0f) + 1], 0.5f * (t2[2 * w] + t2[2 * w + 1]));
  EXPECT_EQ(r[10 * at(4.5f, 1.5f) + 7], t3[w * h + w + 4]);
  EXPECT_EQ(r[10 * at(90.0f, 90.0f) + 9], t3[w * h - 1]);  // past both edges: the corner texel
}
