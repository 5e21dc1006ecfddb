// Fragmentation event libraries: the installed files pass the loader's checks, every event conserves
// charge, mass number and energy, and the model's kinematics look like fragmentation.
#include "event_library.h"
#include "float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace brix::nucdata {
namespace {

std::vector<char> readBytes(const std::string& path) {
  std::string s = readTextFile(path);
  return std::vector<char>(s.begin(), s.end());
}

TEST(EventLibraries, InstalledFilesPassTheChecksAndEveryEventConserves) {
  ASSERT_EQ(eventLibrarySpecs().size(), 13u);
  for (const auto& spec : eventLibrarySpecs()) {
    SCOPED_TRACE(spec.fileName);
    const std::string path = std::string(BRIX_TEST_EVENT_LIBRARY_DIR) + "/" + spec.fileName;
    const auto bytes = readBytes(path);
    const EventLibraryHeader h = checkEventLibrary(bytes, path);
    EXPECT_EQ(h.projA, spec.projA);
    EXPECT_EQ(h.projZ, spec.projZ);
    EXPECT_EQ(h.targA, spec.targA);
    EXPECT_EQ(h.targZ, spec.targZ);
    EXPECT_EQ(h.Ekmin, spec.Ekmin);
    EXPECT_EQ(h.Ekmax, spec.Ekmax);
    EXPECT_EQ(bytes.size(), 36 + size_t(h.nbin) * h.neventbin * h.eventSize);
    const float w = h.Ekmax / h.nbin;
    int bad = 0;
    for (int b = 0; b < h.nbin && bad < 5; ++b)
      for (int k = 0; k < h.neventbin && bad < 5; ++k) {
        const NuclearEvent e = readLibraryEvent(bytes, b, k);
        int sumZ = 0, sumA = 0;
        double sumEk = 0;
        for (const auto& f : e.fragments) {
          sumZ += f.Z;
          sumA += f.A;
          sumEk += f.Ek;
          if (f.A < 1 || f.Z < 0 || f.Z > f.A || !(f.Ek >= 0) ||
              std::fabs(std::sqrt(f.Cx * f.Cx + f.Cy * f.Cy + f.Cz * f.Cz) - 1.0) > 1e-4)
            ++bad;
        }
        if (sumZ != h.projZ + h.targZ || sumA != h.projA + h.targA) ++bad;
        // Fragment kinetic energies never exceed the projectile energy plus the Q value (photons take the rest).
        if (sumEk > e.projEk + e.Q + 1e-4 * (e.projEk + std::fabs(e.Q)) + 0.01) ++bad;
        // The event belongs to its bin (bins below Ekmin hold events at Ekmin).
        const float lo = std::max(b * w, h.Ekmin), hi = std::max((b + 1) * w, h.Ekmin);
        if (e.projEk < lo * (1 - 1e-6f) || e.projEk > hi * (1 + 1e-6f)) ++bad;
        EXPECT_EQ(bad, 0) << "bin " << b << " event " << k;
      }
  }
}

TEST(EventLibraries, TheModelKeepsTheEnergyBalance) {
  AbrasionAblationModel model(7);
  struct Case { int Ap, Zp, At, Zt; double T; };
  for (const Case c : {Case{1, 1, 12, 6, 8}, Case{1, 1, 16, 8, 150}, Case{1, 1, 40, 20, 250},
                       Case{12, 6, 1, 1, 1200}, Case{12, 6, 16, 8, 4800}, Case{12, 6, 40, 20, 2400}}) {
    for (int i = 0; i < 200; ++i) {
      NuclearEvent e = model.generate(c.Ap, c.Zp, c.At, c.Zt, c.T);
      double sum = e.photons;
      for (const auto& f : e.fragments) sum += f.Ek;
      ASSERT_NEAR(sum, c.T + e.Q, 1e-3 + 2e-7 * (c.T + c.Ap * 931.5)) << c.Ap << "+" << c.At << " at " << c.T;
      ASSERT_GE(e.photons, -1e-6);
    }
  }
}

// Kinematics: projectile-like fragments of a 400 MeV/u carbon beam keep nearly the beam velocity (a few per
// cent below it from the Goldhaber spread and evaporation); a 150-MeV proton on oxygen emits between one and
// three protons on average (the proton table's mean multiplicity there is 1.8); a proton of 8 MeV on carbon
// forms a compound nucleus that emits a nucleon or two.
TEST(EventLibraries, FragmentsLookLikeFragmentation) {
  AbrasionAblationModel model(11);
  double ekPerA = 0;
  int nForward = 0;
  for (int i = 0; i < 500; ++i)
    for (const auto& f : model.generate(12, 6, 16, 8, 4800).fragments)
      if (f.Z >= 3 && f.Z <= 6 && f.Cz > 0.98 && f.Ek / f.A > 200) {
        ekPerA += f.Ek / f.A;
        ++nForward;
      }
  ASSERT_GT(nForward, 50);
  EXPECT_NEAR(ekPerA / nForward, 400.0, 40.0);

  double protons = 0;
  for (int i = 0; i < 500; ++i)
    for (const auto& f : model.generate(1, 1, 16, 8, 150).fragments) protons += (f.Z == 1 && f.A == 1);
  EXPECT_GT(protons / 500, 1.0);
  EXPECT_LT(protons / 500, 3.0);

  for (int i = 0; i < 100; ++i) EXPECT_LE(model.generate(1, 1, 12, 6, 8).fragments.size(), 3u);
}

TEST(EventLibraries, TheChecksRefuseBadImages) {
  const EventLibrarySpec spec{"libEvents_test.dat", 1, 1, 12, 6, 5.f, 300.f, 3, 2};
  std::vector<char> bytes = buildEventLibrary(spec, 3);
  const EventLibraryHeader h = checkEventLibrary(bytes, "t.dat");
  EXPECT_EQ(h.nbin, 3);
  EXPECT_EQ(h.neventbin, 2);
  EXPECT_EQ(bytes.size(), 36u + 6u * h.eventSize);
  int32_t fields[4];
  std::memcpy(fields, bytes.data(), sizeof fields);
  EXPECT_EQ(fields[0], 1);   // projA
  EXPECT_EQ(fields[2], 12);  // targA

  auto expectError = [](const std::vector<char>& b, const char* what) {
    try {
      checkEventLibrary(b, "t.dat");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("t.dat"), std::string::npos) << e.what();
    }
  };
  std::vector<char> longer = bytes;
  longer.push_back(0);
  expectError(longer, "file size");
  expectError(std::vector<char>(bytes.begin(), bytes.begin() + 20), "header");
  std::vector<char> tooMany = bytes;
  int32_t nfrag = 1000;
  std::memcpy(tooMany.data() + 36 + h.eventSize + 8, &nfrag, 4);  // bin 0, event 1
  expectError(tooMany, "bin 0, event 1");

  // Found by fuzzing: counts whose product with the record size wraps 64 bits (here to exactly 0) passed
  // the size check and sent the event checks past the header.
  std::vector<char> wrapped(bytes.begin(), bytes.begin() + 36);
  const int32_t counts[3] = {201326592, 65536, 201326592};  // nbin, neventbin, eventSize
  std::memcpy(wrapped.data() + 24, counts, sizeof counts);
  expectError(wrapped, "file size");

  // Found by fuzzing: an event without fragments was copied from a null fragment array.
  std::vector<char> empty = bytes;
  int32_t none = 0;
  std::memcpy(empty.data() + 36 + 8, &none, 4);  // bin 0, event 0
  checkEventLibrary(empty, "t.dat");
  EXPECT_TRUE(readLibraryEvent(empty, 0, 0).fragments.empty());
}

}  // namespace
}  // namespace brix::nucdata
