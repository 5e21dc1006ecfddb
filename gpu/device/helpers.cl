// Random numbers, atomic helpers, the particle-buffer append and vector helpers of the device program.

// The step's stream is the host's: a 64-bit xorshift with the shift triple 13, 17, 43 on the same state, and
// the same conversions, so a particle draws the same numbers on either side.

// Advances the step's state and returns it.
inline ulong getUnifRndDevL(StepGPU* s) {
  ulong x = s->randState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 43;
  s->randState = x;
  return x;
}

// Uniform in [0, 1]: the new state rounded to single precision times 2^-64 (exactly 1 when the state is
// within 2^39 of 2^64, never above), as the host converts it.
inline float getUnifRndDevF(StepGPU* s) { return convert_float_rte(getUnifRndDevL(s)) * 0x1p-64f; }

// The new state's low 32 bits as a signed int.
inline int getUnifRndDevI(StepGPU* s) { return (int)(uint)getUnifRndDevL(s); }

// Two standard normal deviates by the polar method in single precision: a = 2u - 1, b = 2u' - 1 until
// 0 < r = a^2 + b^2 < 1 (which keeps the logarithm finite even for uniforms of exactly 0 or 1).
inline void getTwoGaussRndDevF(StepGPU* s, float* g1, float* g2) {
  float a, b, r;
  do {
    a = 2.0f * getUnifRndDevF(s) - 1.0f;
    b = 2.0f * getUnifRndDevF(s) - 1.0f;
    r = a * a + b * b;
  } while (r >= 1.0f || r == 0.0f);
  const float f = sqrt(-2.0f * log(r) / r);
  *g1 = a * f;
  *g2 = b * f;
}

// One deviate of a polar draw: the second one, as the host's.
inline float getOneGaussRndDevF(StepGPU* s) {
  float a, b;
  getTwoGaussRndDevF(s, &a, &b);
  return b;
}

// Seed of a secondary made in this step: one draw, then the bitwise complement of the new state, so that a
// secondary's stream never starts from its parent's.
inline ulong getOneSeed(StepGPU* s) { return ~getUnifRndDevL(s); }

// Adds d to *p atomically (compare-and-swap on the 64-bit word until the sum is stored).
inline void AtomicAddDouble(volatile __global double* p, double d) {
  union {
    ulong u;
    double f;
  } seen, next;
  volatile __global ulong* w = (volatile __global ulong*)p;
  ulong expected = *w;
  do {
    seen.u = expected;
    next.f = seen.f + d;
    expected = atom_cmpxchg(w, seen.u, next.u);
  } while (expected != seen.u);
}

// Appends a particle to a buffer of NMAXRAYBUFFER records: the slot is the count before the increment; a
// record that does not fit is counted in nskipped, and n keeps counting past the capacity, so that the host
// sees how many records were made and how many it must recover.
inline void putRay(const RayGPU_s* r, __global RayGPU_s* buffer, __global RayBufferInfo* info) {
  const int pos = atomic_inc(&info->n);
  if (pos >= 0 && pos < NMAXRAYBUFFER)
    buffer[pos] = *r;
  else
    atomic_inc(&info->nskipped);
}

inline vec3dRT vec3(float x, float y, float z) {
  vec3dRT v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

// Two unit vectors perpendicular to the unit vector w: e1 = (wz, 0, -wx) normalised when wx or wz is not 0,
// else (0, wz, -wy) normalised when wy is not 0, else both zero; e2 = w x e1.
inline void triad(vec3dRT w, vec3dRT* e1, vec3dRT* e2) {
  if (w.x != 0.0f || w.z != 0.0f) {
    const float n = sqrt(w.z * w.z + w.x * w.x);
    *e1 = vec3(w.z / n, 0.0f, -w.x / n);
  } else if (w.y != 0.0f) {
    const float n = fabs(w.y);
    *e1 = vec3(0.0f, w.z / n, -w.y / n);
  } else {
    *e1 = vec3(0.0f, 0.0f, 0.0f);
    *e2 = *e1;
    return;
  }
  *e2 = vec3(w.y * e1->z - w.z * e1->y, w.z * e1->x - w.x * e1->z, w.x * e1->y - w.y * e1->x);
}

// Rows 0 to 2 of a 4 x 4 matrix applied to a point (with the translation column) or a vector (without).
typedef struct {
  float mat[4][4];
} AffineMatrix;

inline vec3dRT applyTransformToPoint(__global const AffineMatrix* m, vec3dRT p) {
  return vec3(m->mat[0][0] * p.x + m->mat[0][1] * p.y + m->mat[0][2] * p.z + m->mat[0][3],
              m->mat[1][0] * p.x + m->mat[1][1] * p.y + m->mat[1][2] * p.z + m->mat[1][3],
              m->mat[2][0] * p.x + m->mat[2][1] * p.y + m->mat[2][2] * p.z + m->mat[2][3]);
}

inline vec3dRT applyTransformToVector(__global const AffineMatrix* m, vec3dRT p) {
  return vec3(m->mat[0][0] * p.x + m->mat[0][1] * p.y + m->mat[0][2] * p.z,
              m->mat[1][0] * p.x + m->mat[1][1] * p.y + m->mat[1][2] * p.z,
              m->mat[2][0] * p.x + m->mat[2][1] * p.y + m->mat[2][2] * p.z);
}
