/*
 * Checks Material on its own: defaults, conversion between number and mass fractions, mean Z, A
 * and Z/A, and composition validation. It also covers empirical formulas, interpolation between
 * two materials, the CRC fingerprint and the info report. The fixture loads only the element
 * table, from which byNumber builds compositions; no materials are imported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "core/colors.h"
#include "formats/crc32.h"
#include "materials/material.h"
#include "materials/material_manager.h"

namespace brix {
namespace {

class MaterialRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    mm.loadElements();
  }
  // A material with the given number fractions (mass fractions derived) and means.
  Material byNumber(std::initializer_list<std::pair<const char*, float>> parts) {
    Material mat;
    for (auto& [s, x] : parts) {
      // Each element is copied from the table and given its number fraction. Mass fractions and
      // the means are then derived from those fractions.
      Element e = mm.getElement(std::string(s));
      e.x = x;
      mat.composition.push_back(e);
    }
    mat.massFractionFromNumberFraction();
    mat.meanZAFromComposition();
    return mat;
  }
  MaterialManager mm;
};

TEST_F(MaterialRecord, Defaults) {
  Material m;
  // A fresh Material has UID -1, the HU sentinel -1000000, RMSP 1 and a zero CRC.
  EXPECT_EQ(m.UID, -1);
  EXPECT_EQ(m.type, 0);
  EXPECT_EQ(m.RMSP, 1.f);
  EXPECT_EQ(m.ID, "nomat");
  EXPECT_EQ(m.HU, -1000000);
  EXPECT_EQ(m.CRC, 0u);
  EXPECT_TRUE(m.composition.empty());
}

TEST_F(MaterialRecord, WaterFractionsAndMeans) {
  Material water = byNumber({{"H", 2.f / 3.f}, {"O", 1.f / 3.f}});
  // Mass fraction of hydrogen in water: 2 * 1.00794 / 18.01528 = 0.111898.
  EXPECT_NEAR(water.composition[0].w, 0.111898, 2e-6);
  EXPECT_NEAR(water.composition[1].w, 0.888102, 2e-6);
  // Zmean is weighted by number fraction: 2/3·1 + 1/3·8 = 10/3. Amean is weighted the same way,
  // giving 18.01528/3.
  EXPECT_NEAR(water.Zmean, 10.f / 3.f, 1e-6);
  EXPECT_NEAR(water.Amean, 18.01528 / 3.0, 2e-5);
  // Z/A of water: 10 / 18.01528 = 0.555084 mol/g with the table's masses (H 1.00794, O 15.9994); the
  // PDG quotes 0.55509 from newer atomic weights. Single-precision sums hold it to a few 1e-7.
  EXPECT_NEAR(water.ZoverA, 10.0 / 18.01528, 5e-7);
  EXPECT_NEAR(water.ZoverA, 0.55509, 1e-5);
  // Back from the mass fractions.
  water.composition[0].x = water.composition[1].x = 0.f;
  water.numberFractionFromMassFraction();
  EXPECT_NEAR(water.composition[0].x, 2.0 / 3.0, 1e-6);
  EXPECT_NEAR(water.composition[1].x, 1.0 / 3.0, 1e-6);
}

TEST_F(MaterialRecord, EmptyAndSingleElementCompositions) {
  Material empty;
  // With no elements the conversions leave Zmean and ZoverA at 0 and the formula empty.
  empty.massFractionFromNumberFraction();
  empty.numberFractionFromMassFraction();
  empty.meanZAFromComposition();
  EXPECT_EQ(empty.Zmean, 0.f);
  EXPECT_EQ(empty.ZoverA, 0.f);
  EXPECT_EQ(empty.getEmpiricalFormulaFromComposition(), "");
  Material cu = byNumber({{"Cu", 1.f}});
  const Element e = mm.getElement(std::string("Cu"));
  EXPECT_FLOAT_EQ(cu.ZoverA, static_cast<float>(29.0 / (e.m / 931.494028)));
  EXPECT_EQ(cu.getEmpiricalFormulaFromComposition(), "Cu");
}

TEST_F(MaterialRecord, ValidationRules) {
  Material vacuum;
  vacuum.ID = "Vacuum";
  // Only the exact ID Vacuum may have no elements: it passes with numEl 0, while "vacuum" fails
  // like any other empty composition.
  EXPECT_EQ(vacuum.validateComposition(0.005f), 0);
  EXPECT_EQ(vacuum.numEl, 0);
  Material lower;
  lower.ID = "vacuum";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lower.validateComposition(0.005f), 1);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report,
            "Composition error for material vacuum  :\nnumber fractions sum up to 0\ntolerance set to 0.005\n"
            "can be set in input using compositionTolerance\n");

  // A deviation exactly equal to the tolerance passes (values exact in single precision).
  Material edge = byNumber({{"C", 0.5f}, {"O", 0.5625f}});
  // Mass fractions are set equal to the number fractions, so both sums are 1.0625, off by exactly
  // the tolerance.
  for (Element& e : edge.composition) e.w = e.x;
  EXPECT_EQ(edge.validateComposition(0.0625f), 0);
  EXPECT_EQ(edge.numEl, 2);
  // Passing validation renormalizes the number fractions to sum to 1, giving C 0.5/1.0625, and
  // sets numEl.
  EXPECT_FLOAT_EQ(edge.composition[0].x + edge.composition[1].x, 1.f);
  EXPECT_FLOAT_EQ(edge.composition[0].x, 0.5f / 1.0625f);

  // Number fractions are checked before mass fractions.
  Material both = byNumber({{"C", 0.5f}, {"O", 0.6f}});
  for (Element& e : both.composition) e.w = 0.7f;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(both.validateComposition(0.005f), 1);
  // Only the number fraction sum of 1.1 is reported, although the mass sum of 1.4 is also off.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("number fractions sum up to 1.1"), std::string::npos);
  // Here the number fractions sum to 1, so the mass sum of 1.4 is what gets reported.
  Material massOnly = byNumber({{"C", 0.5f}, {"O", 0.5f}});
  for (Element& e : massOnly.composition) e.w = 0.7f;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(massOnly.validateComposition(0.005f), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("mass fractions sum up to 1.4"), std::string::npos);
}

TEST_F(MaterialRecord, EmpiricalFormulas) {
  struct Case {
    std::vector<std::pair<const char*, float>> parts;
    const char* formula;
  };
  // Counts are the smallest integer ratio of the number fractions, in composition order. In these
  // cases a count-1 element followed by another gets a hyphen (C-O, C-H3), while a trailing one
  // does not (H2O).
  const Case cases[] = {
      {{{"H", 2.f / 3.f}, {"O", 1.f / 3.f}}, "H2O"},
      {{{"H", 8.f / 15.f}, {"C", 5.f / 15.f}, {"O", 2.f / 15.f}}, "H8C5O2"},
      {{{"H", 14.f / 33.f}, {"C", 16.f / 33.f}, {"O", 3.f / 33.f}}, "H14C16O3"},
      {{{"C", 0.5f}, {"O", 0.5f}}, "C-O"},
      {{{"Na", 0.5f}, {"Cl", 0.5f}}, "Na-Cl"},
      {{{"C", 0.25f}, {"H", 0.75f}}, "C-H3"},
  };
  for (const Case& c : cases) {
    Material mat;
    for (auto& [s, x] : c.parts) {
      Element e = mm.getElement(std::string(s));
      e.x = x;
      mat.composition.push_back(e);
    }
    EXPECT_EQ(mat.getEmpiricalFormulaFromComposition(), c.formula);
  }
}

TEST_F(MaterialRecord, LinearInterpolation) {
  Material a = byNumber({{"H", 0.6f}, {"O", 0.4f}});
  a.ID = "A";
  a.UID = 10001;
  a.rho = 1.f;
  a.Ipot = 70.f;
  a.Lrad = 30.f;
  a.RMSP = 1.f;
  a.HU = 0;
  Material b = byNumber({{"H", 0.2f}, {"O", 0.8f}});
  b.ID = "B";
  b.UID = 10002;
  b.rho = 2.f;
  b.Ipot = 90.f;
  b.Lrad = 20.f;
  b.RMSP = 0.8f;
  b.HU = 10;

  Material r;
  // At t = 0 the result takes a's ID and values, but HU is reset to -1000000 although a.HU is 0.
  r.getMaterialByLinearInterpolation(a, b, 0.f);
  EXPECT_EQ(r.ID, "A");
  EXPECT_EQ(r.HU, -1000000);
  EXPECT_EQ(r.rho, a.rho);
  EXPECT_EQ(r.composition[0].x, a.composition[0].x);
  EXPECT_EQ(r.composition[1].w, a.composition[1].w);

  // ID and UID come from a even at t = 1, while the physical values and fractions come from b.
  r.getMaterialByLinearInterpolation(a, b, 1.f);
  EXPECT_EQ(r.ID, "A");
  EXPECT_EQ(r.UID, 10001);
  EXPECT_FLOAT_EQ(r.rho, 2.f);
  EXPECT_FLOAT_EQ(r.Ipot, 90.f);
  EXPECT_FLOAT_EQ(r.Lrad, 20.f);
  EXPECT_FLOAT_EQ(r.RMSP, 0.8f);
  EXPECT_FLOAT_EQ(r.composition[0].x, 0.2f);
  EXPECT_FLOAT_EQ(r.Zmean, b.Zmean);

  r.getMaterialByLinearInterpolation(a, b, 0.25f);
  // Each value is a + t·(b − a). This gives rho 1 + 0.25·1 = 1.25, Ipot 70 + 0.25·20 = 75 and H
  // fraction 0.6 + 0.25·(0.2 − 0.6) = 0.5. Zmean is recomputed as 0.5·1 + 0.5·8.
  EXPECT_FLOAT_EQ(r.rho, 1.25f);
  EXPECT_FLOAT_EQ(r.Ipot, 75.f);
  EXPECT_FLOAT_EQ(r.composition[0].x, 0.5f);
  EXPECT_FLOAT_EQ(r.Zmean, 0.5f * 1 + 0.5f * 8);

  Material c = byNumber({{"H", 0.5f}, {"C", 0.5f}});
  c.ID = "C1";
  // Element lists that differ in symbols (H, C against H, O) or in length end the run, naming both
  // materials.
  EXPECT_EXIT(r.getMaterialByLinearInterpolation(a, c, 0.5f), ::testing::ExitedWithCode(1),
              "do not have the same elemental composition\nMaterial 1: A\nMaterial 2: C1");
  Material d = byNumber({{"H", 1.f}});
  EXPECT_EXIT(r.getMaterialByLinearInterpolation(a, d, 0.5f), ::testing::ExitedWithCode(1),
              "same elemental composition");
}

TEST_F(MaterialRecord, FingerprintCoversPhysicsAndHUOnly) {
  Material a = byNumber({{"H", 2.f / 3.f}, {"O", 1.f / 3.f}});
  a.rho = 1.f;
  a.numEl = 2;
  // ID, long name and UID are left out of the fingerprint, but HU is included.
  Material b = a;
  b.ID = "other";
  b.longName = "another name";
  b.UID = 77;
  EXPECT_EQ(a.computeCRC(), b.computeCRC());
  // a.CRC already holds the value computeCRC returned for a in the line above.
  EXPECT_EQ(a.CRC, a.computeCRC());
  b.HU = 40;
  EXPECT_NE(a.computeCRC(), b.computeCRC());

  // The same bytes in the documented order.
  std::vector<char> bytes(36);
  // The fingerprint covers 36 bytes starting at type, then 24 bytes per element, then the 4 bytes
  // of HU. The test copies them as if those fields lay contiguously from type on.
  std::memcpy(bytes.data(), &a.type, 36);
  for (const Element& e : a.composition) bytes.insert(bytes.end(), reinterpret_cast<const char*>(&e),
                                                      reinterpret_cast<const char*>(&e) + 24);
  bytes.insert(bytes.end(), reinterpret_cast<const char*>(&a.HU), reinterpret_cast<const char*>(&a.HU) + 4);
  // crc32 runs from an initial value of 0 over the concatenated bytes.
  EXPECT_EQ(a.CRC, crc32(0, bytes.data(), static_cast<int>(bytes.size())));
}

TEST_F(MaterialRecord, Report) {
  Material m = byNumber({{"H", 2.f / 3.f}, {"O", 1.f / 3.f}});
  m.ID = "Water";
  m.longName = "Liquid water";
  m.type = 2;
  m.rho = 1.f;
  m.Ipot = 75.f;
  m.Lrad = 36.08f;
  std::ostringstream out;
  m.info(out);
  const std::string text = out.str();
  EXPECT_NE(text.find("Material: Water\n\t\"Liquid water\"\n\ttype: compound (single pure substance)\n"
                      "\tempirical formula: H2O\n"),
            std::string::npos);
  EXPECT_NE(text.find("\tmass density: 1 g/cm^3\n\tmean ionization potential: 75 eV\n\tradiation length: 36.08 "
                      "g/cm^2\n"),
            std::string::npos);
  // The element row shows H with its table mass, number fraction 0.666667 and mass fraction
  // 0.111898.
  EXPECT_NE(text.find("              H         1         1       1.00794  0.666667  0.111898 0.111898\n"),
            std::string::npos)
      << text;
  // UID 2 is reported as a perfect absorber and UID 1 as a perfect transmitter, whatever the
  // composition.
  m.UID = 2;
  std::ostringstream absorber;
  m.info(absorber);
  EXPECT_NE(absorber.str().find("type: perfect absorber"), std::string::npos);
  m.UID = 1;
  // Once HU is set, the report adds the water-referenced Ipot, RSP and RMSP lines and the assigned
  // HU.
  m.HU = 40;
  std::ostringstream transmitter;
  m.info(transmitter);
  EXPECT_NE(transmitter.str().find("type: perfect transmitter"), std::string::npos);
  EXPECT_NE(transmitter.str().find("\tmean ionization potential of referenced water: 75 eV\n"
                                   "\tRSP  with respect to water: 1\n\tRMSP with respect to water: 1\n"),
            std::string::npos);
  EXPECT_NE(transmitter.str().find("\tassigned HU: 40\n"), std::string::npos);
}

}  // namespace
}  // namespace brix
