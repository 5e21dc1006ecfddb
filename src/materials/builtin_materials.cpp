// The built-in elements and the fifteen built-in materials of the registry.
#include "materials/material_manager.h"

namespace brix {

// Appends the built-in elements to standardElements, then replaces the working element list with a
// copy of that whole list, so later changes to elements leave standardElements as loaded.
void MaterialManager::loadElements() {
  for (const Element& e : builtInElements()) standardElements.push_back(e);
  elements = standardElements;
}

namespace {

// One composition entry as the calls below write it: an element symbol and a single fraction,
// whose kind the material's Given value states.
struct Component {
  const char* symbol;
  float fraction;  // number or mass fraction, as the material gives it
};

// How a material's fractions are given: kNumber and kMass are each converted to the other kind,
// kBoth marks a single-element material whose element gets x = w = 1, and kNone goes with an empty
// composition.
enum class Given { kNone, kNumber, kMass, kBoth };

}  // namespace

void MaterialManager::loadStandardMaterials() {
  // Builds one material by value. Each component is a copy of the looked-up element with only its
  // given fraction overwritten, and the other kind of fraction is then derived from it. Mean Z and
  // A follow from the composition, and the HU is kNoHU, so none of these materials enters the HU
  // calibration.
  auto make = [this](const char* id, const char* longName, int uid, int type, const char* formula, float Ipot,
                     float rho, float Lrad, float RMSP, Given given, std::initializer_list<Component> parts) {
    Material mat;
    mat.ID = id;
    mat.longName = longName;
    mat.UID = uid;
    mat.type = type;
    mat.chemicalFormula = formula;
    mat.Ipot = Ipot;
    mat.rho = rho;
    mat.Lrad = Lrad;
    mat.RMSP = RMSP;
    for (const Component& c : parts) {
      Element e = getElement(std::string(c.symbol));
      if (given == Given::kNumber) e.x = c.fraction;
      if (given == Given::kMass) e.w = c.fraction;
      if (given == Given::kBoth) e.x = e.w = 1.f;
      mat.composition.push_back(e);
    }
    if (given == Given::kNumber) mat.massFractionFromNumberFraction();
    if (given == Given::kMass) mat.numberFractionFromMassFraction();
    mat.meanZAFromComposition();
    mat.HU = kNoHU;
    return mat;
  };
  // Vacuum: the perfect transmitter; BlackHole: the perfect absorber (copy of Vacuum). Both empty.
  standardMaterials.push_back(make("Vacuum", "Perfect transmitter", 1, 0, "", 0.f, 0.f, 0.f, 0.f, Given::kNone, {}));
  // Copied after the push, so BlackHole keeps Vacuum's empty composition, zero density and type,
  // and differs only in ID, long name and UID.
  Material blackHole = standardMaterials.back();
  blackHole.ID = "BlackHole";
  blackHole.longName = "Perfectly absorbing material";
  blackHole.UID = 2;
  standardMaterials.push_back(blackHole);

  // Ipot [eV], rho [g/cm3], Lrad [g/cm2]. Water's I-value is 75 eV (the set-up may replace it).
  standardMaterials.push_back(make("Water", "Liquid water", 3, 2, "H2O", 75.f, 1.f, 36.08f, 1.f, Given::kNumber,
                                   {{"H", 2.f / 3.f}, {"O", 1.f / 3.f}}));
  standardMaterials.push_back(make("Air", "Air (dry, 1 atm, 20 C)", 4, 3, "gas mixture", 85.7f, 0.001205f, 36.62f,
                                   1.f, Given::kMass,
                                   {{"C", 0.000124f}, {"N", 0.755267f}, {"O", 0.231781f}, {"Ar", 0.012827f}}));
  standardMaterials.push_back(make("PMMA", "Polymethylmethacrylate", -1, 2, "(C5O2H8)n", 74.f, 1.19f, 40.55f, 1.f,
                                   Given::kNumber, {{"H", 8.f / 15.f}, {"C", 5.f / 15.f}, {"O", 2.f / 15.f}}));
  standardMaterials.push_back(
      make("Al", "Aluminium", -1, 1, "Al", 166.f, 2.699f, 24.01f, 1.f, Given::kBoth, {{"Al", 1.f}}));
  standardMaterials.push_back(
      make("Ti", "Titanium", -1, 1, "Ti", 233.f, 4.54f, 16.16f, 1.f, Given::kBoth, {{"Ti", 1.f}}));
  standardMaterials.push_back(
      make("Cu", "Copper", -1, 1, "Cu", 322.f, 8.96f, 12.86f, 1.f, Given::kBoth, {{"Cu", 1.f}}));
  standardMaterials.push_back(
      make("Ni", "Nickel", -1, 1, "Ni", 311.f, 8.902f, 12.68f, 1.f, Given::kBoth, {{"Ni", 1.f}}));
  standardMaterials.push_back(
      make("Si", "Silicon", -1, 1, "Si", 173.f, 2.329f, 21.82f, 1.f, Given::kBoth, {{"Si", 1.f}}));
  // LEXAN is made here but appended last.
  Material lexan = make("LEXAN", "Polycarbonate", -1, 2, "(OC6H4C(CH3)2C6H4OCO)n", 73.1f, 1.2f, 41.5f, 1.f,
                        Given::kNumber, {{"H", 14.f / 33.f}, {"C", 16.f / 33.f}, {"O", 3.f / 33.f}});
  standardMaterials.push_back(
      make("C", "amorphous C", -1, 1, "C", 81.f, 2.f, 42.7f, 1.f, Given::kBoth, {{"C", 1.f}}));
  standardMaterials.push_back(
      make("Graphite", "Graphite", -1, 1, "C", 78.f, 1.7f, 42.7f, 1.f, Given::kBoth, {{"C", 1.f}}));
  standardMaterials.push_back(make("Gammex", "Gammex (TM) solid water", -1, 2, "...", 64.299f, 1.025f, 41.88f, 1.f,
                                   Given::kMass,
                                   {{"H", 0.101f}, {"C", 0.775f}, {"N", 0.036f}, {"O", 0.053f}, {"F", 0.017f},
                                    {"Ca", 0.018f}}));
  standardMaterials.push_back(make("RW3", "RM3 (TM) water-equivalent polystyrene", -1, 2, "...", 64.91f, 1.045f,
                                   42.82f, 1.f, Given::kMass,
                                   {{"H", 0.0759f}, {"C", 0.9041f}, {"O", 0.008f}, {"Ti", 0.012f}}));
  standardMaterials.push_back(lexan);

  // Every material created with UID -1 gets the next UID from 1000, in list order: PMMA 1000, Al
  // 1001 through Si 1005, C 1006, Graphite 1007, Gammex 1008, RW3 1009, and LEXAN, appended after
  // RW3, 1010.
  int nextUID = 1000;
  for (Material& mat : standardMaterials)
    if (mat.UID < 0) mat.UID = nextUID++;
}

}  // namespace brix
