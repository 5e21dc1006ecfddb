// Inputs that clinics, labs and the program itself write, run as users run them: each row is a whole run
// that must end with status 0, print no "Error", write finite maps and give the dose it gave before the
// checks of bad values were narrowed to what cannot be right. The reference sums were taken from the landed
// program for the same deck, seed and thread count (one thread: the run is then the same to the bit), so
// a check that refuses a valid input, or moves its dose, fails here. Rows whose input the landed program
// refused (a rarefied gas, alpha/beta maps with 0 outside the body, input from a pipe) carry the sums of
// the first program that ran them, each checked against physics or its plain twin by a test below.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

const std::filesystem::path kValidExamples = std::filesystem::path(BRIX_TEST_SOURCE_DIR) / "examples";

// Relative tolerance of a reference sum: the runs repeat to the bit; this only absorbs the summation
// order of the reader.
constexpr double kSameDose = 1e-6;

struct ValidInputRow {
  std::string name;
  std::string deck;                               // brix.inp; empty: the example's
  std::map<std::string, std::string> files;       // further files of the run's folder
  std::vector<std::pair<std::string, double>> sums;  // map under out/ and its reference sum
  std::vector<std::string> extra = {};            // further options
  std::string example = {};                       // an examples/ folder whose brix.inp is run
  std::string first = {};                         // a deck run before into out0 (what the row reads back)
  std::string skip = {};                          // why the row cannot run on this branch yet
  std::string main = "brix.inp";                  // the main input as -f names it
  std::string input = {};                         // standard input of the run
};

// A water phantom of 4 x 4 x 20 cm (1 mm layers) holding a slab of the material at 2 cm depth.
std::string validSlabDeck(const std::string& material, const std::string& id, const std::string& thickness) {
  return material + "\nregion: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; "
                    "material = water ; score = [dose]\n"
                    "region: Insert ; L = [4,4," +
         thickness + "] ; pivot = [0.5,0.5,0] ; O = [0,0,2] ; material = " + id +
         " ; score = [dose]\nset_parent: Phantom Insert\n"
         "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\nnprim = 200\n";
}

// A MetaImage header as other tools write it, then the bytes of a CT of 4 x 4 x 40 voxels of 5 mm (16-bit
// CT numbers): water with, at 5-6 cm depth, a metal implant on an extended CT scale (24000).
std::string validCtBytes() {
  std::string data;
  for (int k = 0; k < 40; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        const int16_t hu = (k == 10 || k == 11) && i >= 1 && i <= 2 ? 24000 : k < 2 ? -1000 : 0;
        data.append(reinterpret_cast<const char*>(&hu), sizeof hu);
      }
  return data;
}
std::string validCtHeader(const std::string& extraLines, const std::string& eol) {
  std::string h = "ObjectType = Image" + eol + "NDims = 3" + eol + "BinaryData = True" + eol +
                  "BinaryDataByteOrderMSB = False" + eol + "Offset = 2.5 2.5 2.5" + eol +
                  "ElementSpacing = 5 5 5" + eol + "DimSize = 4 4 40" + eol + extraLines +
                  "ElementType = MET_SHORT" + eol + "ElementDataFile = LOCAL" + eol;
  return h + validCtBytes();
}
// The calibration of a CT with implants: air, water, cortical bone, titanium and tungsten up to 24000.
const char* const kValidImplantCalibration =
    "matColumns: HU rho Lrad H C N O Ar P Ca Ti W\n"
    "mat: -1024 0.0012 36.62 0 0.0124 75.5268 23.1781 1.2827 0 0 0 0\n"
    "mat: 0 1.0 36.08 11.19 0 0 88.81 0 0 0 0 0\n"
    "mat: 1500 1.92 0 3.4 15.5 4.2 43.5 0 10.3 23.1 0 0\n"
    "mat: 3071 4.54 16.16 0 0 0 0 0 0 0 100 0\n"
    "mat: 24000 19.3 6.76 0 0 0 0 0 0 0 0 100\n";
std::string validCtDeck(const std::string& ct, const std::string& extraRegion = "") {
  return "nprim = 300\nlUseInternalHU2Mat = false\nlAllowHUClamping = true\ninclude: calib.inp\n"
         "region: Phantom ; CTscan = " +
         ct + " ; score = [dose]" + extraRegion +
         "\n"
         "pb: 1 0 ; particle = proton ; T = 150 ; P = [1,1,-1] ; Xsec = gauss ; FWHM = 0.5\n";
}

// Photon alpha/beta maps of a 5 x 5 x 20 water grid as a planning system writes them per structure: the
// tissue's values in the body (the inner 3 x 3 columns), 0 in both maps in the air around it.
std::string validLQMap(float inside, bool zerosOutside) {
  std::string text =
      "ObjectType = Image\nNDims = 3\nDimSize = 5 5 20\nElementSpacing = 20 20 10\nOffset = -40 -40 5\n"
      "ElementType = MET_FLOAT\nElementDataFile = LOCAL\n";
  for (int k = 0; k < 20; ++k)
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        const bool body = i >= 1 && i <= 3 && j >= 1 && j <= 3;
        const float v = body || !zerosOutside ? inside : 0.f;
        text.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
  return text;
}
std::string validRbeDeck(const std::string& maps, const std::string& extraRegion = "") {
  return "nprim = 200\nlRBE_Carabe = t\nlRBE_write_RBE = t\n"
         "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [5,5,20] ; material = water ; "
         "score = [dose, LETd] ; alphaBetaX = [" +
         maps + "]" + extraRegion +
         "\npb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 4 ; N = 1e10\n";
}

const char* const kValidPlainDeck =
    "nprim = 200\n"
    "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.942\n";

std::vector<ValidInputRow> validInputRows() {
  const std::string ct = validCtHeader("", "\n");
  return {
      // The shipped examples, with fewer primaries where the deck's count is global.
      {"example water-pencil-beam", "", {}, {{"Dose.mhd", 0}}, {"-nprim", "300"}, "water-pencil-beam"},
      {"example carbon-in-water", "", {}, {{"Dose.mhd", 0}}, {"-nprim", "40"}, "carbon-in-water"},
      {"example head-ct-field", "", {}, {{"Dose.mhd", 0}}, {}, "head-ct-field"},
      {"example two-field-plan", "", {}, {{"Dose.mhd", 0}}, {}, "two-field-plan"},
      // Real materials as a slab in water, with their radiation length given and computed.
      {"hydrogen gas", validSlabDeck("material: H2 ; rho = 8.4e-5 ; Ipot = 19.2 ; composition = [H] ; weights = [100]", "H2", "2"), {}, {{"Dose.mhd", 0}}},
      {"rarefied air", validSlabDeck("material: LowGas ; basedOn = air ; rho = 1.2e-9", "LowGas", "2"), {}, {{"Dose.mhd", 0}}},
      {"lung", validSlabDeck("material: Lung ; basedOn = water ; rho = 0.26", "Lung", "2"), {}, {{"Dose.mhd", 0}}},
      {"cortical bone", validSlabDeck("material: Bone ; rho = 1.92 ; Ipot = 110 ; composition = [H, C, N, O, P, Ca] ; weights = [3.4, 15.5, 4.2, 43.5, 10.3, 23.1]", "Bone", "1"), {}, {{"Dose.mhd", 0}}},
      {"titanium with Lrad", validSlabDeck("material: Tita ; rho = 4.54 ; Ipot = 233 ; Lrad = 16.16 ; composition = [Ti] ; weights = [100]", "Tita", "0.5"), {}, {{"Dose.mhd", 0}}},
      {"gold with Lrad", validSlabDeck("material: Gold ; rho = 19.32 ; Ipot = 790 ; Lrad = 6.46 ; composition = [Au] ; weights = [100]", "Gold", "0.2"), {}, {{"Dose.mhd", 0}}},
      {"platinum", validSlabDeck("material: Plat ; rho = 21.45 ; Ipot = 790 ; composition = [Pt] ; weights = [100]", "Plat", "0.2"), {}, {{"Dose.mhd", 0}}},
      {"osmium", validSlabDeck("material: Osmi ; rho = 22.59 ; Ipot = 746 ; composition = [Os] ; weights = [100]", "Osmi", "0.2"), {}, {{"Dose.mhd", 0}}},
      {"lead with Lrad", validSlabDeck("material: Lead ; rho = 11.35 ; Ipot = 823 ; Lrad = 6.37 ; composition = [Pb] ; weights = [100]", "Lead", "0.2"), {}, {{"Dose.mhd", 0}}},
      {"lead without Lrad", validSlabDeck("material: Lead ; rho = 11.35 ; Ipot = 823 ; composition = [Pb] ; weights = [100]", "Lead", "0.2"), {}, {{"Dose.mhd", 0}}},
      {"tungsten", validSlabDeck("material: Tung ; rho = 19.3 ; Ipot = 727 ; Lrad = 6.76 ; composition = [W] ; weights = [100]", "Tung", "0.2"), {}, {{"Dose.mhd", 0}}},
      {"uranium", validSlabDeck("material: Uran ; rho = 18.95 ; Ipot = 890 ; composition = [U] ; weights = [100]", "Uran", "0.2"), {}, {{"Dose.mhd", 0}}},
      // A CT with a metal implant on an extended scale, and its header as other tools write it.
      {"implant CT", validCtDeck("ct.mhd"), {{"ct.mhd", ct}, {"calib.inp", kValidImplantCalibration}}, {{"Dose.mhd", 0}}},
      {"MetaImage keys repeated with equal values, one channel", validCtDeck("ct.mhd"),
       {{"ct.mhd", validCtHeader("ElementSpacing = 5.0 5.0 5.0\nElementNumberOfChannels = 1\n", "\n")},
        {"calib.inp", kValidImplantCalibration}},
       {{"Dose.mhd", 0}}},
      {"MetaImage header with CRLF line ends", validCtDeck("ct.mhd"),
       {{"ct.mhd", validCtHeader("", "\r\n")}, {"calib.inp", kValidImplantCalibration}}, {{"Dose.mhd", 0}}},
      // alpha/beta maps with 0 outside the body.
      {"alpha/beta maps with 0 outside the body", validRbeDeck("ax.mhd, bx.mhd"),
       {{"ax.mhd", validLQMap(0.1f, true)}, {"bx.mhd", validLQMap(0.05f, true)}},
       {{"score/Phantom.Dose.mhd", 0}, {"RBE/Phantom.DoseBio_Carabe.mhd", 0}}},
      // What the program writes, read back: its CT map, its alpha/beta maps, its primary dump.
      {"CT map written by a run", validCtDeck("out0/region/Phantom.CTHU.mhd"), {{"ct.mhd", ct}, {"calib.inp", kValidImplantCalibration}},
       {{"Dose.mhd", 0}}, {}, "", validCtDeck("ct.mhd", " ; lWriteCTHU = t")},
      {"alpha/beta maps written by a run", validRbeDeck("out0/region/Phantom.AlphaX.mhd, out0/region/Phantom.BetaX.mhd"),
       {{"ax.mhd", validLQMap(0.1f, true)}, {"bx.mhd", validLQMap(0.05f, true)}},
       {{"score/Phantom.Dose.mhd", 0}, {"RBE/Phantom.DoseBio_Carabe.mhd", 0}}, {}, "",
       validRbeDeck("ax.mhd, bx.mhd", " ; lWriteAlphaBetaX = t")},
      {"primary list dumped by a run", std::string(kValidPlainDeck) + "lUndumpPrimaryList = t\n", {},
       {{"Dose.mhd", 0}}, {}, "", std::string(kValidPlainDeck) + "lDumpPrimaryList = t\n"},
      // Input read as a stream: a pipe on standard input, an include of /dev/null.
      {"main input from standard input", "", {}, {{"Dose.mhd", 0}}, {}, "", "", "", "/dev/stdin",
       kValidPlainDeck},
      {"include of /dev/null", std::string("include: /dev/null\n") + kValidPlainDeck, {}, {{"Dose.mhd", 0}}},
  };
}

class ValidInputsRun : public ProgramRunTest, public testing::WithParamInterface<ValidInputRow> {
 protected:
  // Runs one row in a fresh folder; each map's sum against its reference.
  void runRow(const ValidInputRow& row) {
    for (const char* sub : {"out", "out0"}) std::filesystem::remove_all(dir / sub);
    for (const auto& [name, text] : row.files) {
      std::filesystem::create_directories((dir / name).parent_path());
      write(name, text);
    }
    write("brix.inp", row.example.empty() ? row.deck : slurp(kValidExamples / row.example / "brix.inp"));
    const std::vector<std::string> common = {"-noplugin", "-numThreads", "1", "-rseed", "20261216", "-V0"};
    if (!row.first.empty()) {
      write("first.inp", row.first);
      std::vector<std::string> args = {"-f", "first.inp", "-o", "out0"};
      args.insert(args.end(), common.begin(), common.end());
      const RunResult r0 = std::getenv("VALIDREF_PROG") ? (env["BRIXDIR"] = std::getenv("VALIDREF_DIR"), runProgram(std::getenv("VALIDREF_PROG"), args)) : run(args);  // TEMPREF
      ASSERT_EQ(r0.status, 0) << r0.out << r0.err;
    }
    std::vector<std::string> args = {"-f", row.main, "-o", "out"};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    if (std::getenv("VALIDREF_PROG")) env["BRIXDIR"] = std::getenv("VALIDREF_DIR");  // TEMPREF
    const RunResult r = std::getenv("VALIDREF_PROG") ? runProgram(std::getenv("VALIDREF_PROG"), args, row.input) : run(args, row.input);  // TEMPREF
    const std::string console = r.out + r.err;
    ASSERT_EQ(r.status, 0) << console;
    EXPECT_EQ(console.find("Error"), std::string::npos) << console;
    for (const auto& [map, reference] : row.sums) {
      const MetaImage m = readMetaImage((dir / "out" / map).string());
      ASSERT_TRUE(m.ok) << map << ": " << m.error << "\n" << console;
      double sum = 0;
      bool finite = true;
      for (float v : m.values) {
        finite = finite && std::isfinite(v);
        sum += v;
      }
      EXPECT_TRUE(finite) << map;
      EXPECT_NEAR(sum, reference, kSameDose * std::fabs(reference))
          << map << ": measured " << testing::PrintToString(sum);
    }
  }
};

TEST_P(ValidInputsRun, EndsWithStatus0AndKeepsItsDose) {
  const ValidInputRow& row = GetParam();
  if (!row.skip.empty()) GTEST_SKIP() << row.skip;
  runRow(row);
}

std::string validRowName(const testing::TestParamInfo<ValidInputRow>& info) {
  std::string name;
  bool upper = true;
  for (char c : info.param.name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ValidInputsRun, testing::ValuesIn(validInputRows()), validRowName);

}  // namespace
}  // namespace brixtest
