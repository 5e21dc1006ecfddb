// Inputs that clinics, labs and the program itself write, run as users run them: each row is a whole run
// that must end with status 0, print no "Error", write finite maps and give the dose it gave before the
// checks of bad values were narrowed to what cannot be right. The reference sums were taken from the landed
// program for the same deck, seed and thread count (one thread: the run is then the same to the bit), so
// a check that refuses a valid input, or moves its dose, fails here. Rows whose input the landed program
// refused (a rarefied gas, alpha/beta maps with 0 outside the body, an include of /dev/null) carry the sums
// of the first program that ran them, or of their plain twin, each checked against physics or that twin by
// a test below.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_runner.h"
#include "support/bethe_water_table.h"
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
  std::string deck;                                  // brix.inp; empty: the example's
  std::map<std::string, std::string> files;          // further files of the run's folder
  std::vector<std::pair<std::string, double>> sums;  // map under out/ and its reference sum
  std::vector<std::string> extra = {};               // further options
  std::string example = {};                          // an examples/ folder whose brix.inp is run
  std::string first = {};                            // a deck run before into out0 (what the row reads back)
  std::string main = "brix.inp";                     // the main input as -f names it
  std::string input = {};                            // standard input of the run
  std::vector<std::string> firstExtra = {};          // further options of the run before
};

// An example's deck with every `from` replaced by `to` (fewer primaries in a plan's spot lines).
std::string validExampleDeck(const std::string& example, const std::string& from, const std::string& to) {
  std::string deck = slurp(kValidExamples / example / "brix.inp");
  for (std::size_t at = deck.find(from); at != std::string::npos; at = deck.find(from, at + to.size()))
    deck.replace(at, from.size(), to);
  return deck;  // a deck without `from` runs its own count, and the reference sum says so
}

// A water phantom of 4 x 4 x 20 cm (1 mm layers) holding a slab of the material at 2 cm depth.
std::string validSlabDeck(const std::string& material, const std::string& id, const std::string& thickness) {
  return material +
         "\nregion: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; "
         "material = water ; score = [dose]\n"
         "region: Insert ; L = [4,4," +
         thickness + "] ; pivot = [0.5,0.5,0] ; O = [0,0,2] ; material = " + id +
         " ; score = [dose]\nset_parent: Phantom Insert\n"
         "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\nnprim = 200\n";
}

// A gold foil of the given thickness [cm], 2 x 2 cm and one voxel, 2 cm deep in a water phantom; the phantom
// and the beam's field moved z cm along the room's z axis (0: where the default field reaches it).
std::string validFoilDeck(const std::string& thickness, int nprim, int z = 0) {
  auto at = [z](int dz) { return z == 0 ? std::string() : " ; O = [0,0," + std::to_string(z + dz) + "]"; };
  return "nprim = " + std::to_string(nprim) +
         "\nmaterial: HU = 5004 ; rho = 19.32 ; Ipot = 790 ; Lrad = 6.46 ; composition = [Au] ; "
         "weights = [100]\n"
         "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0]" +
         at(0) + " ; voxels = [1,1,100] ; material = water ; score = [dose]\nregion: Foil ; L = [2,2," +
         thickness + "] ; pivot = [0.5,0.5,0] ; O = [0,0," + std::to_string(z + 2) +
         "] ; material = HU5004 ; score = [dose]\nset_parent: Phantom Foil\n" +
         (z == 0 ? std::string("pb: 1 0")
                 : "field: 1" + at(-1) + " ; L = [10,10,1] ; pivot = [0.5,0.5,0.5]\npb: 1 1") +
         " ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n";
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
// The calibration of a CT with implants: air, water, titanium at 3071 and tungsten at 24000 (radiation
// lengths of the PDG tables).
const char* const kValidImplantCalibration =
    "matColumns: HU rho Lrad H C N O Ar Ti W\n"
    "mat: -1024 0.0012 36.62 0 0.0124 75.5268 23.1781 1.2827 0 0\n"
    "mat: 0 1.0 36.08 11.19 0 0 88.81 0 0 0\n"
    "mat: 3071 4.54 16.16 0 0 0 0 0 100 0\n"
    "mat: 24000 19.3 6.76 0 0 0 0 0 0 100\n";
std::string validCtDeck(const std::string& ct, const std::string& extraRegion = "") {
  return "nprim = 300\nlUseInternalHU2Mat = false\nlAllowHUClamping = true\ninclude: calib.inp\n"
         "region: Phantom ; CTscan = " +
         ct + " ; score = [dose]" + extraRegion +
         "\n"
         "pb: 1 0 ; particle = proton ; T = 150 ; P = [1,1,-1] ; Xsec = gauss ; FWHM = 0.5\n";
}

// A text as written on Windows: every line ends in CR LF.
std::string validCrlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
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

// A plan the optimiser fits (-optimizeOnly) and writes (rtplan_optimized.in): eight spots of two columns
// and four energies into a 2 cm box target beside an organ at risk, in a 6 x 2 x 16 cm water phantom.
const char* const kValidOptPhantom =
    "region: Phantom ; L = [6,2,16] ; pivot = [0.5,0.5,0] ; voxels = [6,1,32] ; material = water ; "
    "score = [dose]\n";
std::string validOptimiserDeck() {
  std::string deck = std::string("nprim = 40\n") + kValidOptPhantom +
                     "roiType = 1 ; roiP1 = 2 ; roiP2 = 2 ; roiP3 = 2 ; roiOffx = -1 ; roiOffz = 2\n"
                     "doseLevel = 2\n"
                     "oarType = 1 ; oarP1 = 1 ; oarP2 = 2 ; oarP3 = 2 ; oarOffx = 0.5 ; oarOffz = 2 ; "
                     "oarMaxDose = 0.6\n"
                     "field: 1 ; O = [0,0,-50] ; L = [14,14,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; "
                     "look_at = [0,0,0] ; from_distance = 50\n"
                     "pbmaster: 1 ; particle = proton ; Xsec = gauss ; FWHM = 1 ; "
                     "columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]\n";
  int id = 1;
  for (const char* x : {"-1.5", "-0.5"})
    for (const char* T : {"110", "115", "120", "126"})
      deck += "pb: " + std::to_string(id++) + " 1 " + x + " 0 0 " + T + " 0 0 1 1e9 40 1\n";
  return deck;
}

// A slice mask of 512 x 512 voxels of 0.9765625 mm (a 50 cm field of view) in two slabs of 4 cm, as a
// planning system exports a structure: 255 (as 16-bit integers) in the first slab for x below 0, where the
// override rule puts aluminium beside the beam's axis, 0 elsewhere. geometry holds the header's geometry
// lines; the values are written big-endian when bigEndian (the header then says so, in its own words), and
// from the largest x to the smallest when mirrorX (the header's TransformMatrix then runs along -x).
std::string validSliceMask(const std::string& geometry, bool bigEndian = false,
                           const std::string& byteOrder = "BinaryDataByteOrderMSB = False\n", bool mirrorX = false) {
  std::string text = "ObjectType = Image\nNDims = 3\nDimSize = 512 512 2\n" + geometry + byteOrder +
                     "ElementType = MET_SHORT\nElementDataFile = LOCAL\n";
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 512; ++j)
      for (int i = 0; i < 512; ++i) {
        const int16_t v = k == 0 && (mirrorX ? 511 - i : i) < 256 ? 255 : 0;
        const char* b = reinterpret_cast<const char*>(&v);
        text += bigEndian ? std::string{b[1], b[0]} : std::string{b[0], b[1]};
      }
  return text;
}
// The mask's grid as the region places it, and as a header printing the spacing to three decimals gives it.
const char* const kValidSliceGrid = "ElementSpacing = 0.9765625 0.9765625 40\nOffset = -249.51171875 -249.51171875 20\n";
const char* const kValidSlice977 = "ElementSpacing = 0.977 0.977 40\nOffset = -249.512 -249.512 20\n";
const char* const kValidSliceDeck =
    "nprim = 200\nlUseInternalHU2Mat = t\n"
    "region: Phantom ; L = [50,50,8] ; pivot = [0.5,0.5,0] ; voxels = [512,512,2] ; material = water ; "
    "score = [dose]\n"
    "override: Phantom Al inside mask.mhd\n"
    "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n";

// The mask of an override rule for a region one voxel thick (4 x 4 voxels of 1 cm, 1 cm deep at the
// entrance), as image libraries write one slice: a 2-D image (NDims = 2, its header placing x and y only) or
// the 3-D twin of one slice. Aluminium in the voxels with i >= 2, where the beam puts dose.
std::string validOneSliceMask(bool twoD) {
  std::string text =
      twoD ? "ObjectType = Image\nNDims = 2\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
             "CompressedData = False\nTransformMatrix = 1 0 0 1\nOffset = -15 -15\n"
             "CenterOfRotation = 0 0\nElementSpacing = 10 10\nDimSize = 4 4\n"
           : "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
             "CompressedData = False\nTransformMatrix = 1 0 0 0 1 0 0 0 1\nOffset = -15 -15 5\n"
             "CenterOfRotation = 0 0 0\nElementSpacing = 10 10 10\nDimSize = 4 4 1\n";
  text += "ElementType = MET_UCHAR\nElementDataFile = LOCAL\n";
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) text += char(i >= 2 ? 1 : 0);
  return text;
}
const char* const kValidOneSliceDeck =
    "nprim = 200\nlUseInternalHU2Mat = t\n"
    "region: Phantom ; L = [4,4,1] ; pivot = [0.5,0.5,0] ; voxels = [4,4,1] ; material = water ; "
    "score = [dose]\n"
    "override: Phantom Al inside mask.mhd\n"
    "pb: 1 0 ; particle = proton ; T = 90 ; Xsec = gauss ; FWHM = 0.8\n";

// A map with local data as mask.mhd with its values in "my mask.raw" beside it (a name holding a blank).
std::map<std::string, std::string> validRawMask(const std::string& local) {
  const std::string line = "ElementDataFile = LOCAL\n";
  const std::size_t at = local.find(line);
  return {{"mask.mhd", local.substr(0, at) + "ElementDataFile = my mask.raw\n"},
          {"my mask.raw", local.substr(at + line.size())}};
}

// Reference sums of the decks several rows share [Gy]: the implant CT and the plain water beam.
constexpr double kValidImplantCtDose = 5.0756319854242945e-08;
constexpr double kValidPlainDose = 9.7408674663672368e-09;
// The slice mask's deck: aluminium beside the beam's axis in the first slab [Gy]. The mask matters: moved
// by three voxels (3 mm) the sum is 2.29e-7, mirrored (aluminium for x above 0) 2.21e-7, without aluminium
// 2.16e-7.
constexpr double kValidSliceMaskDose = 2.2432059452700322e-07;
// The one-slice mask's deck: aluminium in the voxels with i >= 2 [Gy] (without the rule 1.3730e-9: the mask
// matters).
constexpr double kValidOneSliceDose = 1.2075394573152209e-09;
// Dose and biological dose (Carabe) of the alpha/beta maps with 0 outside the body [Gy].
constexpr double kValidRbeDose = 57.423641459899954, kValidRbeBioDose = 57.724429856985807;

const char* const kValidPlainDeck =
    "nprim = 200\n"
    "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.942\n";

// A deck whose region Phantom scores through mask.mhd.
std::string validWithScoringMask(const std::string& deck) {
  std::string out = deck;
  const std::string score = "score = [dose]";
  out.replace(out.find(score), score.size(), score + " ; scoringMask = mask.mhd");
  return out;
}

// A text whose every line ends in eol in place of LF.
std::string validWithLineEnds(const std::string& text, const std::string& eol) {
  std::string out;
  for (char c : text) out += c == '\n' ? eol : std::string(1, c);
  return out;
}

// A text whose blanks are form feeds and vertical tabs, in turn.
std::string validBlanksAsPageBreaks(const std::string& text) {
  std::string out = text;
  bool feed = true;
  for (char& c : out)
    if (c == ' ') c = (feed = !feed) ? '\v' : '\f';
  return out;
}

// A user's activation table of O15 from oxygen, scored in a 4 x 4 x 10 cm water phantom; the sum of its map.
const char* const kValidActivationDeck =
    "nprim = 100\n"
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; "
    "score = [dose, activation]\n"
    "pb: 1 0 ; particle = proton ; T = 100\n"
    "activation: isotopes = [O15] ; userCSPolicy = only ; userCSPath = cs\n";
const char* const kValidActivationTable = "20 10\n50 60\n100 40\n200 30\n";
constexpr double kValidActivation = 0.01111354574893042;
// Biological dose of a constant RBE of 1.1 beside the alpha/beta maps with 0 outside the body [Gy]: 1.1 times
// kValidRbeDose, voxel for voxel (NarrowedCheckRun below checks each voxel).
constexpr double kValidConstantBioDose = 63.166007020976394;

// The plain phantom under a beam of carbon ions.
const char* const kValidCarbonDeck =
    "nprim = 100\n"
    "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = C12 ; T = 1200 ; Xsec = gauss ; FWHM = 0.942\n";
// The properties of water beside a stopping-power table of the user's, and a 250 MeV beam through 40 cm.
const char* const kValidWaterTableProperties = "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n";
const char* const kValidHighEnergyDeck =
    "nprim = 100\n"
    "region: Phantom ; L = [4,4,40] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = proton ; T = 250 ; Xsec = gauss ; FWHM = 0.942\n";

// Helium ions of 150 MeV/u, their energy given per atomic mass unit, in the water phantom.
const char* const kValidHeliumEuDeck =
    "nprim = 100\n"
    "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = He4 ; Eu = 150 ; Xsec = gauss ; FWHM = 0.942\n";

const char* const kValidSpreadDeck =
    "nprim = 100\n"
    "region: Phantom ; L = [4,4,40] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = proton ; T = 250 ; Xsec = gauss ; FWHM = 0.942 ; Espread = 0.02\n";

// 21 MeV protons with a 5 % energy spread in 2 cm of water: some draw below a table starting at 20 MeV/u.
const char* const kValidLowSpreadDeck =
    "nprim = 2000\n"
    "region: Phantom ; L = [4,4,2] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = proton ; T = 21 ; Xsec = gauss ; FWHM = 0.942 ; Espread = 0.05\n";

// An aluminium slab of 1 cm at 2 cm depth in water and its copy (copy:) moved 5 cm deeper. The copy is made
// after the scorer storage is laid out: it scores into its source's storage, so both regions' maps hold
// the deposits of both slabs. The twin defines the second slab as a region of its own at the same place.
const char* const kValidCopyDeck =
    "nprim = 2000\n"
    "region: Phantom ; L = [10,10,20] ; voxels = [20,20,40] ; score = [dose]\n"
    "region: Slab ; O = [0,0,2] ; L = [5,5,1] ; voxels = [5,5,2] ; material = Al ; score = [dose]\n"
    "copy: Slab2 Slab\n"
    "transform: Slab2 shift_by 0 0 5\n"
    "set_parent: Phantom Slab Slab2\n"
    "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 1\n";
const char* const kValidCopyTwinDeck =
    "nprim = 2000\n"
    "region: Phantom ; L = [10,10,20] ; voxels = [20,20,40] ; score = [dose]\n"
    "region: Slab ; O = [0,0,2] ; L = [5,5,1] ; voxels = [5,5,2] ; material = Al ; score = [dose]\n"
    "region: Slab2 ; O = [0,0,7] ; L = [5,5,1] ; voxels = [5,5,2] ; material = Al ; score = [dose]\n"
    "set_parent: Phantom Slab Slab2\n"
    "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 1\n";
// Its sums [Gy], from the first program that ran it (the landed one stopped at the output with code -300):
// the slabs' map is the sum of the twin's two slab maps (checked voxel for voxel below).
constexpr double kValidCopyPhantomDose = 1.4713623309366946e-07;
constexpr double kValidCopySlabsDose = 3.4681104460151414e-09;

// Rows print as their names in the test's report.
void PrintTo(const ValidInputRow& row, std::ostream* os) {
  *os << row.name;
}

std::vector<ValidInputRow> validInputRows() {
  const std::string ct = validCtHeader("", "\n");
  const std::string plain = kValidPlainDeck;
  return {
      // The shipped examples, with fewer primaries where the deck's count is global.
      {"example water-pencil-beam",
       "",
       {},
       {{"Dose.mhd", 1.4262754135732235e-06}},
       {"-nprim", "300"},
       "water-pencil-beam"},
      {"example carbon-in-water",
       "",
       {},
       {{"Dose.mhd", 3.0619720361585215e-05}},
       {"-nprim", "40"},
       "carbon-in-water"},
      {"example head-ct-field, 40 primaries a spot",
       validExampleDeck("head-ct-field", " 120 200\n", " 120 40\n"),
       {},
       {{"Dose.mhd", 5.8394887390214665e-05}}},
      {"example two-field-plan, 60 primaries a spot",
       validExampleDeck("two-field-plan", " 130 300\n", " 130 60\n"),
       {},
       {{"Dose.mhd", 5.661314376760585e-06}}},
      // Real materials as a slab in water, with their radiation length given and computed.
      {"hydrogen gas",
       validSlabDeck("material: HU = 5001 ; rho = 8.4e-5 ; Ipot = 19.2 ; composition = [H] ; weights = [100]",
                     "HU5001", "2"),
       {},
       {{"Dose.mhd", 1.4013002455886409e-08}}},
      {"rarefied air",
       validSlabDeck("material: LowGas ; basedOn = air ; rho = 1.2e-9", "LowGas", "2"),
       {},
       {{"Dose.mhd", 1.4006590123415846e-08}}},
      {"lung",
       validSlabDeck("material: Lung ; basedOn = water ; rho = 0.26", "Lung", "2"),
       {},
       {{"Dose.mhd", 1.3869386837790654e-08}}},
      {"cortical bone",
       validSlabDeck("material: HU = 5002 ; rho = 1.92 ; Ipot = 110 ; composition = [H, C, N, O, P, Ca] ; "
                     "weights = [3.4, 15.5, 4.2, 43.5, 10.3, 23.1]",
                     "HU5002", "1"),
       {},
       {{"Dose.mhd", 1.3091565810585681e-08}}},
      {"titanium with Lrad",
       validSlabDeck("material: HU = 5003 ; rho = 4.54 ; Ipot = 233 ; Lrad = 16.16 ; composition = [Ti] ; "
                     "weights = [100]",
                     "HU5003", "0.5"),
       {},
       {{"Dose.mhd", 1.2967893148196907e-08}}},
      {"gold with Lrad",
       validSlabDeck("material: HU = 5004 ; rho = 19.32 ; Ipot = 790 ; Lrad = 6.46 ; composition = [Au] ; "
                     "weights = [100]",
                     "HU5004", "0.2"),
       {},
       {{"Dose.mhd", 1.2556264929815437e-08}}},
      {"platinum",
       validSlabDeck("material: HU = 5005 ; rho = 21.45 ; Ipot = 790 ; composition = [Pt] ; weights = [100]",
                     "HU5005", "0.2"),
       {},
       {{"Dose.mhd", 1.239557138790065e-08}}},
      {"osmium",
       validSlabDeck("material: HU = 5006 ; rho = 22.59 ; Ipot = 746 ; composition = [Os] ; weights = [100]",
                     "HU5006", "0.2"),
       {},
       {{"Dose.mhd", 1.2312998024822941e-08}}},
      {"lead with Lrad",
       validSlabDeck("material: HU = 5007 ; rho = 11.35 ; Ipot = 823 ; Lrad = 6.37 ; composition = [Pb] ; "
                     "weights = [100]",
                     "HU5007", "0.2"),
       {},
       {{"Dose.mhd", 1.3066160284378597e-08}}},
      {"lead without Lrad",
       validSlabDeck("material: HU = 5007 ; rho = 11.35 ; Ipot = 823 ; composition = [Pb] ; weights = [100]",
                     "HU5007", "0.2"),
       {},
       {{"Dose.mhd", 1.3070859257143311e-08}}},
      {"tungsten",
       validSlabDeck("material: HU = 5008 ; rho = 19.3 ; Ipot = 727 ; Lrad = 6.76 ; composition = [W] ; "
                     "weights = [100]",
                     "HU5008", "0.2"),
       {},
       {{"Dose.mhd", 1.2491380856766154e-08}}},
      {"uranium",
       validSlabDeck("material: HU = 5009 ; rho = 18.95 ; Ipot = 890 ; composition = [U] ; weights = [100]",
                     "HU5009", "0.2"),
       {},
       {{"Dose.mhd", 1.2592656713390771e-08}}},
      // A CT with a metal implant on an extended scale, and its header as other tools write it.
      {"implant CT",
       validCtDeck("ct.mhd"),
       {{"ct.mhd", ct}, {"calib.inp", kValidImplantCalibration}},
       {{"Dose.mhd", kValidImplantCtDose}}},
      {"MetaImage keys repeated with equal values, one channel",
       validCtDeck("ct.mhd"),
       {{"ct.mhd", validCtHeader("ElementSpacing = 5.0 5.0 5.0\nElementNumberOfChannels = 1\n", "\n")},
        {"calib.inp", kValidImplantCalibration}},
       {{"Dose.mhd", kValidImplantCtDose}}},
      {"MetaImage header with CRLF line ends",
       validCtDeck("ct.mhd"),
       {{"ct.mhd", validCtHeader("", "\r\n")}, {"calib.inp", kValidImplantCalibration}},
       {{"Dose.mhd", kValidImplantCtDose}}},
      {"deck and calibration with CRLF line ends",
       validCrlf(validCtDeck("ct.mhd")),
       {{"ct.mhd", ct}, {"calib.inp", validCrlf(kValidImplantCalibration)}},
       {{"Dose.mhd", kValidImplantCtDose}}},
      // alpha/beta maps with 0 outside the body.
      {"alpha/beta maps with 0 outside the body",
       validRbeDeck("ax.mhd, bx.mhd"),
       {{"ax.mhd", validLQMap(0.1f, true)}, {"bx.mhd", validLQMap(0.05f, true)}},
       {{"score/Phantom.Dose.mhd", kValidRbeDose}, {"RBE/Phantom.DoseBio_Carabe.mhd", kValidRbeBioDose}}},
      // Masks on a grid as other tools write them: on the region's grid to the last digit, with the spacing
      // printed as 0.977 mm (the last voxel's centre 0.23 voxel off its own), with only the geometry image
      // libraries give an image without one, big-endian with "key=value" lines, and stored from the largest x
      // to the smallest (TransformMatrix along -x, read reversed as its writer meant).
      {"slice mask on the region's grid",
       kValidSliceDeck,
       {{"mask.mhd", validSliceMask(kValidSliceGrid)}},
       {{"Dose.mhd", kValidSliceMaskDose}}},
      {"slice mask with its spacing printed as 0.977 mm",
       kValidSliceDeck,
       {{"mask.mhd", validSliceMask(kValidSlice977)}},
       {{"Dose.mhd", kValidSliceMaskDose}}},
      {"slice mask with a writer's default geometry",
       kValidSliceDeck,
       {{"mask.mhd",
         validSliceMask("ElementSpacing = 1 1 1\nOffset = 0 0 0\nTransformMatrix = 1 0 0 0 1 0 0 0 1\n")}},
       {{"Dose.mhd", kValidSliceMaskDose}}},
      {"big-endian slice mask written without blanks",
       kValidSliceDeck,
       {{"mask.mhd",
         validSliceMask("ElementSpacing=0.9765625 0.9765625 40\nOffset=-249.51171875 -249.51171875 20\n",
                        true, "ElementByteOrderMSB=True\n")}},
       {{"Dose.mhd", kValidSliceMaskDose}}},
      {"slice mask mirrored along x, its first voxel at the largest x",
       kValidSliceDeck,
       {{"mask.mhd",
         validSliceMask("ElementSpacing = 0.9765625 0.9765625 40\nOffset = 249.51171875 -249.51171875 20\n"
                        "TransformMatrix = -1 0 0 0 1 0 0 0 1\n",
                        false, "BinaryDataByteOrderMSB = False\n", true)}},
       {{"Dose.mhd", kValidSliceMaskDose}}},
      // One slice's mask written as a 2-D image: it places x and y, and lies on the region's slice.
      {"mask of one slice, 3-D",
       kValidOneSliceDeck,
       {{"mask.mhd", validOneSliceMask(false)}},
       {{"Dose.mhd", kValidOneSliceDose}}},
      {"mask of one slice written as a 2-D image",
       kValidOneSliceDeck,
       {{"mask.mhd", validOneSliceMask(true)}},
       {{"Dose.mhd", kValidOneSliceDose}}},
      // A map's data file named with a blank, as "ElementDataFile = my mask.raw" writes it: the override's
      // mask gives its dose (the mask matters here), and a scoring mask of ones the plain deck's.
      {"mask of one slice with its data in \"my mask.raw\"",
       kValidOneSliceDeck,
       validRawMask(validOneSliceMask(false)),
       {{"Dose.mhd", kValidOneSliceDose}}},
      {"scoring mask with its data in \"my mask.raw\"",
       validWithScoringMask(kValidPlainDeck),
       {{"mask.mhd", "ObjectType = Image\nNDims = 3\nDimSize = 1 1 200\nElementSpacing = 40 40 1\n"
                     "Offset = 0 0 0.5\nElementType = MET_UCHAR\nElementDataFile = my mask.raw\n"},
        {"my mask.raw", std::string(200, '\1')}},
       {{"Dose.mhd", kValidPlainDose}}},
      // What the program writes, read back: its CT map, its alpha/beta maps, its primary dump.
      {"CT map written by a run",
       validCtDeck("out0/region/Phantom.CTHU.mhd"),
       {{"ct.mhd", ct}, {"calib.inp", kValidImplantCalibration}},
       {{"Dose.mhd", kValidImplantCtDose}},
       {},
       "",
       validCtDeck("ct.mhd", " ; lWriteCTHU = t")},
      {"alpha/beta maps written by a run",
       validRbeDeck("out0/region/Phantom.AlphaX.mhd, out0/region/Phantom.BetaX.mhd"),
       {{"ax.mhd", validLQMap(0.1f, true)}, {"bx.mhd", validLQMap(0.05f, true)}},
       {{"score/Phantom.Dose.mhd", kValidRbeDose}, {"RBE/Phantom.DoseBio_Carabe.mhd", kValidRbeBioDose}},
       {},
       "",
       validRbeDeck("ax.mhd, bx.mhd", " ; lWriteAlphaBetaX = t")},
      {"primary list dumped by a run",
       std::string(kValidPlainDeck) + "lUndumpPrimaryList = t\n",
       {},
       {{"Dose.mhd", kValidPlainDose}},
       {},
       "",
       std::string(kValidPlainDeck) + "lDumpPrimaryList = t\n"},
      // A dump holds the particle of its beam: carbon ions, which the run transports, read back as dumped.
      {"primary list of carbon ions dumped by a run",
       std::string(kValidCarbonDeck) + "lUndumpPrimaryList = t\n",
       {},
       {{"Dose.mhd", 1.1899434077330831e-07}},
       {},
       "",
       std::string(kValidCarbonDeck) + "lDumpPrimaryList = t\n"},
      {"plan written by the optimiser",
       std::string("nprim = 40\n") + kValidOptPhantom + "include: out0/rtplan_optimized.in\n",
       {},
       {{"Dose.mhd", 80.72389282636505}},
       {},
       "",
       validOptimiserDeck(),
       "brix.inp",
       "",
       {"-optimizeOnly"}},
      // Input read as a stream: a pipe on standard input, an include of /dev/null.
      {"main input from standard input",
       "",
       {},
       {{"Dose.mhd", kValidPlainDose}},
       {},
       "",
       "",
       "/dev/stdin",
       kValidPlainDeck},
      {"include of /dev/null",
       std::string("include: /dev/null\n") + kValidPlainDeck,
       {},
       {{"Dose.mhd", kValidPlainDose}}},
      // Text as editors write it: page breaks (form feed) and vertical tabs are white space; a byte-order
      // mark starts a file saved by a Windows editor, deck and include alike.
      {"deck with form feeds and vertical tabs",
       "\f\n" + validWithLineEnds(kValidPlainDeck, " \v\f\n\f\n"),
       {},
       {{"Dose.mhd", kValidPlainDose}}},
      {"deck and calibration with form feeds and vertical tabs between words",
       validBlanksAsPageBreaks(validCtDeck("ct.mhd")),
       {{"ct.mhd", ct}, {"calib.inp", validBlanksAsPageBreaks(kValidImplantCalibration)}},
       {{"Dose.mhd", kValidImplantCtDose}}},
      {"deck and include with a byte-order mark",
       validCrlf("\xEF\xBB\xBF" + plain.substr(0, plain.find("pb:")) + "include: beam.inp\n"),
       {{"beam.inp", "\xEF\xBB\xBF" + plain.substr(plain.find("pb:"))}},
       {{"Dose.mhd", kValidPlainDose}}},
      // A measured activation table: a note after the empty line that ends it, or an uncertainty column,
      // reads as the plain table.
      {"activation table",
       kValidActivationDeck,
       {{"cs/cs_O_O15.txt", kValidActivationTable}},
       {{"score/Phantom.Activation_O15.mhd", kValidActivation}}},
      {"activation table with a note after it",
       kValidActivationDeck,
       {{"cs/cs_O_O15.txt",
         std::string(kValidActivationTable) + "\n# source: measured 2019\n# E [MeV] sigma [mb]\n"}},
       {{"score/Phantom.Activation_O15.mhd", kValidActivation}}},
      {"activation table with an uncertainty column",
       kValidActivationDeck,
       {{"cs/cs_O_O15.txt", "20 10\n50 60 3.5\n100 40 2.1\n200 30 1.8\n"}},
       {{"score/Phantom.Activation_O15.mhd", kValidActivation}}},
      // A constant RBE needs no tissue model: where both alpha/beta maps hold 0 it is 1.1 x dose as
      // anywhere (the Carabe model gives 0 there, as before).
      {"constant RBE beside alpha/beta maps with 0 outside the body",
       "RBE_Constant = 1.1\n" + validRbeDeck("ax.mhd, bx.mhd"),
       {{"ax.mhd", validLQMap(0.1f, true)}, {"bx.mhd", validLQMap(0.05f, true)}},
       {{"score/Phantom.Dose.mhd", kValidRbeDose},
        {"RBE/Phantom.DoseBio_Carabe.mhd", kValidRbeBioDose},
        {"RBE/Phantom.DoseBio_Constant.mhd", kValidConstantBioDose}}},
      // Stopping-power tables of the user's that span what the run tracks: from 3 MeV/u (the residual range
      // below moves R80 by micrometres; the dose is the built-in table's, 9.7409e-9 Gy, within 0.04 %), and
      // up to 249 MeV/u for a 250 MeV proton beam (250.8 MeV).
      {"water table from 3 MeV/u",
       std::string("fSPTablesDir = tables\n") + kValidPlainDeck,
       {{"tables/Water/mat_prop.dat", kValidWaterTableProperties},
        {"tables/Water/dEds_Z_1.dat", betheWaterTable(3, 1000)}},
       {{"Dose.mhd", 9.7446012864779719e-09}}},
      {"water table to 249 MeV/u for a 250 MeV beam",
       std::string("fSPTablesDir = tables\n") + kValidHighEnergyDeck,
       {{"tables/Water/mat_prop.dat", kValidWaterTableProperties},
        {"tables/Water/dEds_Z_1.dat", betheWaterTable(1, 249)}},
       {{"Dose.mhd", 1.060582028320281e-08}}},
      // A table that ends at the beam's energy per atomic mass unit reaches it: helium ions of 150 MeV/u
      // (600.39 MeV) on a helium table ending at 150 MeV/u, which the beam's check had refused by the
      // rounding of the two to single precision.
      {"helium table ending at the beam's 150 MeV/u",
       std::string("fSPTablesDir = tables\n") + kValidHeliumEuDeck,
       {{"tables/Water/mat_prop.dat", kValidWaterTableProperties},
        {"tables/Water/dEds_Z_1.dat", betheWaterTable(1, 1000)},
        {"tables/Water/dEds_Z_2.dat", betheWaterTable(1, 150, 10, 2)}},
       {{"Dose.mhd", 6.0120710305110181e-08}}},
      // A gold foil of 50 nm, 2 cm wide, one voxel, in water: a region without a voxel grid as thin as it is
      // crossed right.
      {"50 nm gold foil",
       validFoilDeck("5e-6", 2000),
       {},
       {{"Dose.mhd", 6.7027498655558571e-09}, {"score/Foil.Dose.mhd", 1.5135204201044417e-10}}},
      // A beam whose energy spread draws primaries above the user's table (up to 250 MeV/u): its dump, which
      // holds those energies, reads back.
      {"spread above the table, dump read back",
       std::string("fSPTablesDir = tables\n") + kValidSpreadDeck + "lUndumpPrimaryList = t\n",
       {{"tables/Water/mat_prop.dat", kValidWaterTableProperties},
        {"tables/Water/dEds_Z_1.dat", betheWaterTable(1, 250, 100)}},
       {{"Dose.mhd", 9.9491541862700705e-09}},
       {},
       "",
       std::string("fSPTablesDir = tables\n") + kValidSpreadDeck + "lDumpPrimaryList = t\n"},
      // The same below a table that starts at 20 MeV/u (under the 21.7 MeV/u of 0.5 g/cm2 of residual range):
      // the beam's spread draws primaries below it, which the run tracks and dumps, and the dump reads back.
      {"spread below the table, dump read back",
       std::string("fSPTablesDir = tables\n") + kValidLowSpreadDeck + "lUndumpPrimaryList = t\n",
       {{"tables/Water/mat_prop.dat", kValidWaterTableProperties},
        {"tables/Water/dEds_Z_1.dat", betheWaterTable(20, 1000, 20)}},
       {{"Dose.mhd", 2.099754532858714e-08}},
       {},
       "",
       std::string("fSPTablesDir = tables\n") + kValidLowSpreadDeck + "lDumpPrimaryList = t\n"},
      // A region copied by copy: scores into its source's maps, which it shares.
      {"scoring region made by copy:",
       kValidCopyDeck,
       {},
       {{"score/Phantom.Dose.mhd", kValidCopyPhantomDose},
        {"score/Slab.Dose.mhd", kValidCopySlabsDose},
        {"score/Slab2.Dose.mhd", kValidCopySlabsDose}}},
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
      args.insert(args.end(), row.firstExtra.begin(), row.firstExtra.end());
      const RunResult r0 = run(args);
      ASSERT_EQ(r0.status, 0) << r0.out << r0.err;
    }
    std::vector<std::string> args = {"-f", row.main, "-o", "out"};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const RunResult r = run(args, row.input);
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
          << map << ": measured " << std::setprecision(17) << sum;
    }
  }
};

TEST_P(ValidInputsRun, EndsWithStatus0AndKeepsItsDose) {
  const ValidInputRow& row = GetParam();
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

// The rows the landed program refused, against physics or their plain twins.
class NarrowedCheckRun : public ProgramRunTest {
 protected:
  RunResult runDeck(const std::string& deck, const std::string& out, bool gpu = false) {
    write("in.inp", deck);
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    const char* devices = std::getenv("BGE_CL_DEVICE_TYPE");
    env["BGE_CL_DEVICE_TYPE"] = devices != nullptr && *devices != '\0' ? devices : "all";
    return run({"-f", "in.inp", "-o", out, "-noplugin", "-numThreads", "1", "-rseed", "77", "-V1",
                gpu ? "-gpuonly" : "-nogpu"});
  }
  MetaImage map(const std::string& out, const std::string& name) {
    MetaImage m = readMetaImage((dir / out / name).string());
    EXPECT_TRUE(m.ok) << out << "/" << name << ": " << m.error;
    return m;
  }
  // The dose [Gy] of the one-voxel region Foil of a run that must end with status 0 and print no "Error";
  // NaN when it does not (reported).
  double foilDose(const std::string& deck, const std::string& out) {
    const RunResult r = runDeck(deck, out);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
    if (r.status != 0) return std::nan("");
    const MetaImage foil = map(out, "score/Foil.Dose.mhd");
    EXPECT_EQ(foil.values.size(), 1u);
    if (foil.values.size() != 1) return std::nan("");
    EXPECT_TRUE(std::isfinite(foil.values[0]));
    return foil.values[0];
  }
};

// Air at 1e-3 mbar (1.2e-9 g/cm3) in place of 2 cm of water is empty space to a 150 MeV beam: R80 lies
// 2 cm deeper than in water alone (PSTAR CSDA range 15.77 g/cm2, so at 17.77 cm), within 2 %, as in the
// water runs of DoseRun, on both engines; the gas's own dose is finite and above 0 (the energy the beam
// leaves over a mass of 1e-9 g/cm3).
TEST_F(NarrowedCheckRun, RarefiedGasIsTransportedAsAlmostEmptySpaceOnBothEngines) {
  const std::string deck = validSlabDeck("material: LowGas ; basedOn = air ; rho = 1.2e-9", "LowGas", "2");
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    const std::string out = gpu ? "gpu" : "cpu";
    const RunResult r = runDeck(deck, out, gpu);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("was cut there"), std::string::npos) << r.out;  // no track at the step cap
    EXPECT_EQ((r.out + r.err).find("particles with errors"), std::string::npos) << r.out;  // GPU engine
    const MetaImage dose = map(out, "score/Phantom.Dose.mhd"), gas = map(out, "score/Insert.Dose.mhd");
    ASSERT_TRUE(dose.ok && gas.ok);
    EXPECT_NEAR(distalDepth(integratedDepthDose(dose), 0.8), 17.77, 0.02 * 17.77);
    double gasDose = 0;
    for (float v : gas.values) {
      EXPECT_TRUE(std::isfinite(v));
      gasDose += v;
    }
    EXPECT_GT(gasDose, 0);
  }
}

// A region copied by copy: after the scorer storage is laid out scores into its source's storage: on both
// engines the run ends with status 0, the copy's maps are its source's, voxel for voxel, and they hold the
// deposits of both slabs: the twin's two slab maps added, within the single-precision rounding of the maps
// (the transport is the twin's to the bit: its phantom map is the same).
TEST_F(NarrowedCheckRun, ARegionMadeByCopyScoresIntoTheMapsItSharesWithItsSourceOnBothEngines) {
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    const std::string tag = gpu ? "gpu" : "cpu";
    const RunResult copied = runDeck(kValidCopyDeck, tag + "copy", gpu);
    ASSERT_EQ(copied.status, 0) << copied.out << copied.err;
    EXPECT_EQ((copied.out + copied.err).find("Error"), std::string::npos) << copied.out << copied.err;
    const RunResult twin = runDeck(kValidCopyTwinDeck, tag + "twin", gpu);
    ASSERT_EQ(twin.status, 0) << twin.out << twin.err;

    const MetaImage slab = map(tag + "copy", "score/Slab.Dose.mhd"),
                    copy = map(tag + "copy", "score/Slab2.Dose.mhd"),
                    phantom = map(tag + "copy", "score/Phantom.Dose.mhd"),
                    first = map(tag + "twin", "score/Slab.Dose.mhd"),
                    second = map(tag + "twin", "score/Slab2.Dose.mhd"),
                    twinPhantom = map(tag + "twin", "score/Phantom.Dose.mhd");
    ASSERT_TRUE(slab.ok && copy.ok && phantom.ok && first.ok && second.ok && twinPhantom.ok);
    EXPECT_EQ(copy.values, slab.values);
    EXPECT_EQ(phantom.values, twinPhantom.values);
    ASSERT_EQ(slab.values.size(), 50u);
    ASSERT_EQ(first.values.size(), 50u);
    ASSERT_EQ(second.values.size(), 50u);
    double both = 0, firstOnly = 0;
    for (std::size_t v = 0; v < slab.values.size(); ++v) {
      EXPECT_TRUE(std::isfinite(slab.values[v])) << v;
      const double sum = double(first.values[v]) + double(second.values[v]);
      EXPECT_NEAR(slab.values[v], sum, 1e-6 * sum) << "voxel " << v;
      both += slab.values[v];
      firstOnly += first.values[v];
    }
    for (float v : phantom.values) EXPECT_TRUE(std::isfinite(v));
    // The deeper slab takes more (the protons are slower there): both together more than twice the first.
    EXPECT_GT(both, 2 * firstOnly);
  }
}

// Maps made per structure hold 0 in both maps in the air: the run is the one with the tissue's values
// everywhere, voxel for voxel, inside the body, and gives 0 (finite) outside for the models built on alphaX
// and betaX (Carabe), on both engines (the models run on the host after tracking); it says once how many
// voxels that receive dose lie there, naming those models. A constant RBE needs no tissue model: it gives
// 1.1 x dose there as anywhere. The values the previous checks were made for stay refused, naming the voxel.
TEST_F(NarrowedCheckRun, AlphaBetaMapsWithZerosOutsideTheBodyGiveZeroThereAndTheTissueDoseInside) {
  write("ax.mhd", validLQMap(0.1f, true));
  write("bx.mhd", validLQMap(0.05f, true));
  write("axfull.mhd", validLQMap(0.1f, false));
  write("bxfull.mhd", validLQMap(0.05f, false));
  const std::string constant = "RBE_Constant = 1.1\n";
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    const std::string tag = gpu ? "gpu" : "cpu";
    const RunResult full = runDeck(constant + validRbeDeck("axfull.mhd, bxfull.mhd"), tag + "full", gpu);
    ASSERT_EQ(full.status, 0) << full.out << full.err;
    const RunResult body = runDeck(constant + validRbeDeck("ax.mhd, bx.mhd"), tag + "body", gpu);
    ASSERT_EQ(body.status, 0) << body.out << body.err;
    const std::string said = body.out + body.err;
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    const std::string note = "voxels of region Phantom that receive dose hold 0 in both alphaBetaX maps";
    ASSERT_NE(said.find(note), std::string::npos) << said;
    EXPECT_EQ(said.find(note), said.rfind(note)) << "said once";
    EXPECT_NE(said.find("biological dose are 0 for the models built on alphaX and betaX (Carabe)\n"),
              std::string::npos)
        << said;

    const MetaImage doseFull = map(tag + "full", "score/Phantom.Dose.mhd"),
                    doseBody = map(tag + "body", "score/Phantom.Dose.mhd");
    ASSERT_EQ(doseFull.values, doseBody.values);  // the maps do not touch the transport
    std::size_t outsideWithDose = 0;
    for (const char* model : {"Carabe", "Constant"}) {
      SCOPED_TRACE(model);
      const MetaImage bioFull = map(tag + "full", std::string("RBE/Phantom.DoseBio_") + model + ".mhd"),
                      bioBody = map(tag + "body", std::string("RBE/Phantom.DoseBio_") + model + ".mhd"),
                      rbeBody = map(tag + "body", std::string("RBE/Phantom.RBE_") + model + ".mhd");
      ASSERT_EQ(bioBody.values.size(), 500u);
      ASSERT_EQ(rbeBody.values.size(), 500u);
      outsideWithDose = 0;
      for (int k = 0; k < 20; ++k)
        for (int j = 0; j < 5; ++j)
          for (int i = 0; i < 5; ++i) {
            const bool inside = i >= 1 && i <= 3 && j >= 1 && j <= 3;
            if (std::string(model) == "Constant")  // 1.1 x dose in every voxel, body or air
              EXPECT_NEAR(bioBody.at(i, j, k), 1.1 * doseBody.at(i, j, k), 1e-6 * doseBody.at(i, j, k))
                  << i << " " << j << " " << k;
            if (inside || std::string(model) == "Constant") {
              EXPECT_EQ(bioBody.at(i, j, k), bioFull.at(i, j, k)) << i << " " << j << " " << k;
              if (inside) continue;
            }
            if (std::string(model) == "Carabe") {
              EXPECT_EQ(bioBody.at(i, j, k), 0.f) << i << " " << j << " " << k;
              EXPECT_EQ(rbeBody.at(i, j, k), 0.f) << i << " " << j << " " << k;
            } else {
              EXPECT_EQ(rbeBody.at(i, j, k), doseBody.at(i, j, k) > 0 ? 1.1f : 0.f) << i << " " << j << " " << k;
            }
            outsideWithDose += doseBody.at(i, j, k) > 0;
          }
    }
    EXPECT_GT(outsideWithDose, 0u);  // the beam's halo reaches the air
    EXPECT_NE(said.find("Note: " + std::to_string(outsideWithDose) + " " + note), std::string::npos) << said;
  }

  // The bad values the check was made for.
  std::string oneZero = validLQMap(0.05f, true);  // betaX 0.05 in the corner voxel where alphaX is 0
  const float beta = 0.05f;
  std::memcpy(&oneZero[oneZero.size() - 500 * sizeof(float)], &beta, sizeof beta);
  write("bxone.mhd", oneZero);
  std::string negative = validLQMap(0.1f, false);
  const float minus = -0.1f, nan = std::nanf("");
  std::memcpy(&negative[negative.size() - 499 * sizeof(float)], &minus, sizeof minus);
  write("axneg.mhd", negative);
  std::string notANumber = validLQMap(0.05f, false);
  std::memcpy(&notANumber[notANumber.size() - 2 * sizeof(float)], &nan, sizeof nan);
  write("bxnan.mhd", notANumber);
  const struct {
    const char* maps;
    std::string said;
  } refused[] = {
      {"ax.mhd, bxone.mhd",
       "the alphaX map ./ax.mhd (alphaBetaX of region Phantom) holds 0 in voxel [0,0,0], "
       "where the betaX map holds 0.05"},
      {"axneg.mhd, bxfull.mhd",
       "the alphaX map ./axneg.mhd (alphaBetaX of region Phantom) holds -0.1 in voxel "
       "[1,0,0]"},
      {"axfull.mhd, bxnan.mhd",
       "the betaX map ./bxnan.mhd (alphaBetaX of region Phantom) holds nan in voxel "
       "[3,4,19]"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.maps);
    const RunResult r = runDeck(validRbeDeck(c.maps), std::string("refused"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "refused" / "score" / "Phantom.Dose.mhd"));
  }
}

// Beside the slice masks that fit, the ones that cannot be right stay refused naming the file, the rule and
// both grids: a mask a whole voxel off, one whose TransformMatrix runs along -x from the region's first
// voxel (read as its writer meant, it lies beside the region, x from -50 to 0 cm), one that swaps x and y, and one whose voxel size, read from ElementSize or from a
// "key=value" line, is 2 cm. The writer's default geometry reads with one warning naming both grids.
TEST_F(NarrowedCheckRun, SliceMasksOffTheGridOrTurnedStayRefused) {
  const struct {
    const char* name;
    std::string geometry;
    std::vector<std::string> said;
  } refused[] = {
      {"a whole voxel off", "ElementSpacing = 0.9765625 0.9765625 40\nOffset = -248.53515625 -249.51171875 20\n",
       {"grid mismatch for file: ./mask.mhd", "override of region Phantom", "first centred at (-24.8535, -24.9512, 2) cm",
        "the region has 512 x 512 x 2 voxels of 0.0976562 x 0.0976562 x 4 cm, the first centred at (-24.9512, "
        "-24.9512, 2) cm", "lies 1 voxels from its own voxel"}},
      {"mirrored along x, beside the region", std::string(kValidSliceGrid) + "TransformMatrix = -1 0 0 0 1 0 0 0 1\n",
       {"grid mismatch for file: ./mask.mhd", "its axes (-1, 0, 0) (0, 1, 0) (0, 0, 1) (TransformMatrix)",
        "(read reversed along x, where its TransformMatrix runs against the region's axes)"}},
      {"x and y swapped", std::string(kValidSliceGrid) + "TransformMatrix = 0 1 0 1 0 0 0 0 1\n",
       {"grid mismatch for file: ./mask.mhd", "its axes (0, 1, 0) (1, 0, 0) (0, 0, 1) (TransformMatrix)",
        "Its TransformMatrix turns the region's axes or swaps two of them"}},
      {"voxels of 2 cm as ElementSize", "ElementSize = 20 20 20\nOffset = -249.51171875 -249.51171875 20\n",
       {"grid mismatch for file: ./mask.mhd", "voxels of 2 x 2 x 2 cm"}},
      {"voxels of 2 cm on a line without blanks", "ElementSpacing=20 20 20\n",
       {"grid mismatch for file: ./mask.mhd", "voxels of 2 x 2 x 2 cm"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    write("mask.mhd", validSliceMask(c.geometry));
    const RunResult r = runDeck(kValidSliceDeck, "refused");
    EXPECT_EQ(r.status, 1);
    for (const std::string& w : c.said) EXPECT_NE((r.out + r.err).find(w), std::string::npos) << w << "\n" << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "refused" / "Dose.mhd"));
  }
  write("mask.mhd", validSliceMask("ElementSpacing = 1 1 1\nOffset = 0 0 0\nTransformMatrix = 1 0 0 0 1 0 0 0 1\n"));
  const RunResult r = runDeck(kValidSliceDeck, "default");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string said = r.out + r.err;
  const std::string warning = "Warning: the map ./mask.mhd (override of region Phantom) states no geometry but the one "
                              "MetaImage writers give";
  ASSERT_NE(said.find(warning), std::string::npos) << said;
  EXPECT_EQ(said.find(warning), said.rfind(warning)) << "said once";
  EXPECT_NE(said.find("the map's header says 512 x 512 x 2 voxels of 0.1 x 0.1 x 0.1 cm, the first centred at (0, "
                      "0, 0) cm;\nthe region has 512 x 512 x 2 voxels of 0.0976562 x 0.0976562 x 4 cm"),
            std::string::npos)
      << said;
}

// A one-slice mask written as a 2-D image places x and y: moved 2 cm along x, or with x and y swapped, it
// stays refused (the region's slice gives only where it lies along z).
TEST_F(NarrowedCheckRun, OneSliceMasksIn2DOffTheGridStayRefused) {
  const struct {
    const char* name;
    std::string from, to;
    std::string said;
  } refused[] = {
      {"2 cm off along x", "Offset = -15 -15", "Offset = 5 -15", "lies 2 voxels from its own voxel"},
      {"x and y swapped", "TransformMatrix = 1 0 0 1", "TransformMatrix = 0 1 1 0",
       "Its TransformMatrix turns the region's axes or swaps two of them"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::string mask = validOneSliceMask(true);
    mask.replace(mask.find(c.from), c.from.size(), c.to);
    write("mask.mhd", mask);
    const RunResult r = runDeck(kValidOneSliceDeck, "refused");
    EXPECT_EQ(r.status, 1);
    for (const std::string& w : {std::string("grid mismatch for file: ./mask.mhd"), c.said})
      EXPECT_NE((r.out + r.err).find(w), std::string::npos) << w << "\n" << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "refused" / "Dose.mhd"));
  }
}

// A gold foil of 50 nm (one voxel, 2 x 2 cm) 2 cm deep in water scores the dose of a 10 um foil, the
// fluence times its stopping power, within 15 % (the mean of a loss of about 400 eV per proton, Landau-like,
// scatters by up to 7 % between seeds over 20,000 primaries); it is finite. A foil of 30 nm, which the
// transport does not cross right (its dose came out 60 times too low, or 250 times too high 100 cm from the
// origin), stays refused naming the key and the rule.
TEST_F(NarrowedCheckRun, AFiftyNanometreFoilScoresTheDoseOfAThickerOne) {
  const double thick = foilDose(validFoilDeck("1e-3", 20000), "10um"),
               thin = foilDose(validFoilDeck("5e-6", 20000), "50nm");
  EXPECT_GT(thick, 0);
  EXPECT_NEAR(thin / thick, 1, 0.15) << thin << " Gy against " << thick << " Gy";

  const RunResult refused = runDeck(validFoilDeck("3e-6", 20000), "30nm");
  EXPECT_EQ(refused.status, 1);
  const std::string said = refused.out + refused.err;
  EXPECT_NE(said.find("L = [2,2,3e-6] gives a region without a voxel grid of [2,2,3e-06] cm"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("at least 2e-6 cm (20 nm) and 2.5e-6 of its widest edge"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(dir / "30nm" / "score" / "Foil.Dose.mhd"));
}

// Far from the room's origin a region without a voxel grid must span half the resolution of its position:
// a 100 nm foil 302 cm from it (positions resolved to 3.05e-5 cm), whose dose came out 1e5 times too high,
// stops the set-up naming the region and the resolution; a 200 nm foil 402 cm from it scores the dose of
// the same foil near the origin, within the 15 % of the foil test above.
TEST_F(NarrowedCheckRun, AThinRegionFarFromTheOriginMustSpanHalfItsPositionsResolution) {
  const double near = foilDose(validFoilDeck("2e-5", 5000), "near"),
               far = foilDose(validFoilDeck("2e-5", 5000, 400), "far");
  EXPECT_GT(near, 0);
  EXPECT_NEAR(far / near, 1, 0.15) << far << " Gy against " << near << " Gy";

  const RunResult thin = runDeck(validFoilDeck("1e-5", 5000, 300), "far300");
  EXPECT_EQ(thin.status, 1);
  const std::string said = thin.out + thin.err;
  EXPECT_NE(
      said.find("Error: region Foil, a region without a voxel grid 1e-05 cm thin, reaches 302 cm from the "
                "room's origin in geometry set-up 0, where single-precision positions are resolved to "
                "3.05176e-05 cm"),
      std::string::npos)
      << said;
  EXPECT_FALSE(std::filesystem::exists(dir / "far300" / "score" / "Foil.Dose.mhd"));
}

// Input read as a stream may be a pipe: the deck handed through a pipe to -f /dev/stdin runs as the file
// does, and a folder named by include: stays refused, naming the directive's file and line.
TEST_F(NarrowedCheckRun, StandardInputMayBeAPipeAndAFolderIsNoInput) {
  write("in.inp", kValidPlainDeck);
  const RunResult fromFile =
      run({"-f", "in.inp", "-o", "file", "-noplugin", "-numThreads", "1", "-rseed", "5"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.out << fromFile.err;
  // The runner hands standard input over as a file; a shell pipe makes it a pipe.
  const std::string command = "cat in.inp | " + std::string(BRIX_TEST_PROGRAM) +
                              " -f /dev/stdin -o piped -noplugin -numThreads 1 -rseed 5";
  const RunResult piped = runProgram("/bin/sh", {"-c", command});
  ASSERT_EQ(piped.status, 0) << piped.out << piped.err;
  const MetaImage a = map("file", "Dose.mhd"), b = map("piped", "Dose.mhd");
  EXPECT_EQ(a.values, b.values);

  std::filesystem::create_directories(dir / "conf");
  write("in.inp", std::string("include: conf\n") + kValidPlainDeck);
  const RunResult folder = run({"-f", "in.inp", "-o", "folder", "-noplugin"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(
      (folder.out + folder.err).find("cannot include ./conf (named on line 1 of ./in.inp): it is a folder"),
      std::string::npos)
      << folder.out << folder.err;
}

}  // namespace
}  // namespace brixtest
