/*
 * Evaluates the standard Landau distribution in single precision. landau maps a uniform deviate u
 * to the lambda whose distribution function equals u, landau_pdf gives the density and
 * landau_integral the distribution function. Each function splits its argument into intervals and
 * uses a rational approximation or an asymptotic form on each. The quantile also interpolates the
 * landauQuantiles table on its central range. The functions share no state, only function-local
 * constant coefficient arrays.
 */
#include "physics/landau.h"

#include <cmath>

#include "physics/landau_table.h"

namespace brix {

float landau(float u) {
  const float* F = landauQuantiles;
  // The table is read at steps of 0.001 in u: i is the entry below u and f the fraction toward the
  // next, e.g. u = 0.5234 gives i = 523 and f ≈ 0.4.
  const float x = 1000.0f * u;
  const int i = static_cast<int>(x);
  const float f = x - static_cast<float>(i);
  // For u in [0.070, 0.801) the result is plain linear interpolation between F[i] and F[i+1].
  if (i >= 70 && i <= 800) return F[i] + f * (F[i + 1] - F[i]);
  // For u in [0.007, 0.981) linear interpolation gets a correction from the second difference of
  // F[i-1] .. F[i+2], so entries up to index 982 are read; at f = 0 the result is exactly F[i].
  if (i >= 7 && i <= 980)
    return F[i] + f * (F[i + 1] - F[i] - 0.25f * (1.0f - f) * (F[i + 2] - F[i + 1] - F[i] + F[i - 1]));
  if (i < 7) {  // lower tail: asymptotic form in ln u
    const double v = std::log(static_cast<double>(u));
    const double w = 1.0 / v;
    return static_cast<float>((0.9985895 + (34.5213058 + 17.0854528 * w) * w) /
                              (1.0 + (34.1760202 + 4.01244582 * w) * w) * (-std::log(-0.91893853 - v) - 1.0));
  }
  // upper tail: lambda ~ 1/(1-u) with rational corrections
  const double s = 1.0 - static_cast<double>(u);
  // This branch is reached only for u of at least 0.981, and two rational fits in s split at s =
  // 0.001; both divide by s.
  if (u <= 0.999f)
    return static_cast<float>((1.00060006 + 263.991156 * s + 4373.20068 * s * s) /
                              ((1.0 + 257.368075 * s + 3414.48018 * s * s) * s));
  return static_cast<float>((1.00001538 + 6075.14119 * s + 734266.409 * s * s) /
                            ((1.0 + 6065.11919 * s + 694021.044 * s * s) * s));
}

float landau_pdf(float v) {
  static const float p1[5] = {0.4259894875f, -0.1249762550f, 0.03984243700f, -0.006298287635f, 0.001511162253f};
  static const float q1[5] = {1.0f, -0.3388260629f, 0.09594393323f, -0.01608042283f, 0.003778942063f};
  static const float p2[5] = {0.1788541609f, 0.1173957403f, 0.01488850518f, -0.001394989411f, 0.0001283617211f};
  static const float q2[5] = {1.0f, 0.7428795082f, 0.3153932961f, 0.06694219548f, 0.008790609714f};
  static const float p3[5] = {0.1788544503f, 0.09359161662f, 0.006325387654f, 0.00006611667319f,
                              -0.000002031049101f};
  static const float q3[5] = {1.0f, 0.6097809921f, 0.2560616665f, 0.04746722384f, 0.006957301675f};
  static const float p4[5] = {0.9874054407f, 118.6723273f, 849.2794360f, -743.7792444f, 427.0262186f};
  static const float q4[5] = {1.0f, 106.8615961f, 337.6496214f, 2016.712389f, 1597.063511f};
  static const float p5[5] = {1.003675074f, 167.5702434f, 4789.711289f, 21217.86767f, -22324.94910f};
  static const float q5[5] = {1.0f, 156.9424537f, 3745.310488f, 9834.698876f, 66924.28357f};
  static const float p6[5] = {1.000827619f, 664.9143136f, 62972.92665f, 475554.6998f, -5743609.109f};
  static const float q6[5] = {1.0f, 651.4101098f, 56974.73333f, 165917.4725f, -2815759.939f};
  static const float a1[3] = {0.04166666667f, -0.01996527778f, 0.02709538966f};
  static const float a2[2] = {-1.845568670f, -4.284640743f};
  // Horner form of a degree-4 polynomial over a degree-4 polynomial; every q array starts with 1,
  // so the denominator is 1 at x = 0.
  auto ratio = [](const float* p, const float* q, float x) {
    return (p[0] + (p[1] + (p[2] + (p[3] + p[4] * x) * x) * x) * x) /
           (q[0] + (q[1] + (q[2] + (q[3] + q[4] * x) * x) * x) * x);
  };
  // Far left tail, written in u = exp(lambda + 1); u below 1e-10, that is lambda below about
  // -24.03, returns 0 at once.
  if (v < -5.5f) {
    const float u = std::exp(v + 1.0f);
    if (u < 1e-10f) return 0.0f;
    const float ue = std::exp(-1.0f / u), us = std::sqrt(u);
    return 0.3989422803f * (ue / us) * (1.0f + (a1[0] + (a1[1] + a1[2] * u) * u) * u);
  }
  if (v < -1.0f) {
    const float u = std::exp(-v - 1.0f);
    return std::exp(-u) * std::sqrt(u) * ratio(p1, q1, v);
  }
  // On [-1, 5) the density is a rational function of lambda itself, with separate coefficients for
  // [-1, 1) and [1, 5).
  if (v < 1.0f) return ratio(p2, q2, v);
  if (v < 5.0f) return ratio(p3, q3, v);
  // From 5 up to 300 the density is u^2 times a rational function of u = 1/lambda, with its own
  // coefficients on each of three intervals.
  if (v < 12.0f) {
    const float u = 1.0f / v;
    return u * u * ratio(p4, q4, u);
  }
  if (v < 50.0f) {
    const float u = 1.0f / v;
    return u * u * ratio(p5, q5, u);
  }
  if (v < 300.0f) {
    const float u = 1.0f / v;
    return u * u * ratio(p6, q6, u);
  }
  // Beyond 300, lambda is first reduced by lambda ln lambda / (lambda + 1); e.g. lambda = 1000
  // loses about 6.90, so u ≈ 1/993.1.
  const float u = 1.0f / (v - v * std::log(v) / (v + 1.0f));
  return u * u * (1.0f + (a2[0] + a2[1] * u) * u);
}

float landau_integral(float v) {
  static const float p1[5] = {0.2514091491e+0f, -0.6250580444e-1f, 0.1458381230e-1f, -0.2108817737e-2f,
                              0.7411247290e-3f};
  static const float q1[5] = {1.0f, -0.5571175625e-2f, 0.6225310236e-1f, -0.3137378427e-2f, 0.1931496439e-2f};
  static const float p2[4] = {0.2868328584e+0f, 0.3564363231e+0f, 0.1523518695e+0f, 0.2251304883e-1f};
  static const float q2[4] = {1.0f, 0.6191136137e+0f, 0.1720721448e+0f, 0.2278594771e-1f};
  static const float p3[4] = {0.2868329066e+0f, 0.3003828436e+0f, 0.9950951941e-1f, 0.8733827185e-2f};
  static const float q3[4] = {1.0f, 0.4237190502e+0f, 0.1095631512e+0f, 0.8693851567e-2f};
  static const float p4[4] = {0.1000351630e+1f, 0.4503592498e+1f, 0.1085883880e+2f, 0.7536052269e+1f};
  static const float q4[4] = {1.0f, 0.5539969678e+1f, 0.1933581111e+2f, 0.2721321508e+2f};
  static const float p5[4] = {0.1000006517e+1f, 0.4909414111e+2f, 0.8505544753e+2f, 0.1532153455e+3f};
  static const float q5[4] = {1.0f, 0.5009928881e+2f, 0.1399819104e+3f, 0.4200002909e+3f};
  static const float p6[4] = {0.1000000983e+1f, 0.1329868456e+3f, 0.9162149244e+3f, -0.9605054274e+3f};
  static const float q6[4] = {1.0f, 0.1339887843e+3f, 0.1055990413e+4f, 0.5532224619e+3f};
  static const float a1[3] = {0.0f, -0.4583333333e+0f, 0.6675347222e+0f};
  static const float a2[4] = {0.0f, 1.0f, -0.4227843351e+0f, -0.2043403138e+1f};
  auto ratio3 = [](const float* p, const float* q, float x) {
    return (p[0] + (p[1] + (p[2] + p[3] * x) * x) * x) / (q[0] + (q[1] + (q[2] + q[3] * x) * x) * x);
  };
  // The breakpoints match landau_pdf except that the second rational interval ends at 4 instead of
  // 5. This left tail has no cutoff for tiny u.
  if (v < -5.5f) {
    const float u = std::exp(v + 1.0f);
    return 0.3989422803f * std::sqrt(u) * std::exp(-1.0f / u) * (1.0f + (a1[0] + (a1[1] + a1[2] * u) * u) * u);
  }
  if (v < -1.0f) {
    const float u = std::exp(-v - 1.0f);
    return (std::exp(-u) / std::sqrt(u)) *
           (p1[0] + (p1[1] + (p1[2] + (p1[3] + p1[4] * v) * v) * v) * v) /
           (q1[0] + (q1[1] + (q1[2] + (q1[3] + q1[4] * v) * v) * v) * v);
  }
  if (v < 1.0f) return ratio3(p2, q2, v);
  if (v < 4.0f) return ratio3(p3, q3, v);
  if (v < 12.0f) return ratio3(p4, q4, 1.0f / v);
  if (v < 50.0f) return ratio3(p5, q5, 1.0f / v);
  if (v < 300.0f) return ratio3(p6, q6, 1.0f / v);
  const float u = 1.0f / (v - v * std::log(v) / (v + 1.0f));
  // Beyond 300 the distribution function is 1 minus a short series in the reduced u, so it
  // approaches 1 as lambda grows.
  return 1.0f - (a2[1] + (a2[2] + a2[3] * u) * u) * u;
}

}  // namespace brix
