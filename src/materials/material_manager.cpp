/*
 * Keeps the registry of elements and materials. init rebuilds the working lists from the built-in
 * tables, validates each built-in composition and sizes the HU link table. The lookups map IDs,
 * long names, HU names and UIDs to positions in materials, and those positions are the material
 * indexes every other call takes. The free functions at the end forward to the global matManager
 * with range checks.
 */
#include "materials/material_manager.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/fatal_error.h"
#include "core/verbosity.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// This is the slot of brix::Verbose for material messages; higher values print more, up to full
// tables at 5.
constexpr int kVerboseMaterials = 4;

int materialsVerbosity() { return Verbose[kVerboseMaterials]; }

}  // namespace

// ---- life cycle -------------------------------------------------------------------------------------

void MaterialManager::init() {
  // Everything is emptied first, so a repeated init starts again from the built-ins; the stride is
  // reset along with the table it describes.
  standardElements.clear();
  elements.clear();
  standardMaterials.clear();
  materials.clear();
  matTable.clear();
  matTableStride = 0;
  if (materialsVerbosity() >= 3) std::cout << "loading elements and standard materials" << std::endl;
  loadElements();
  if (materialsVerbosity() >= 4) {
    std::cout << "\telements = [";
    for (std::size_t i = 0; i < elements.size(); ++i) std::cout << (i ? "," : "") << elements[i].symbol;
    std::cout << "]" << std::endl;
  }
  loadStandardMaterials();
  if (materialsVerbosity() >= 4) {
    std::cout << "\tstandard materials = [";
    for (std::size_t i = 0; i < standardMaterials.size(); ++i)
      std::cout << (i ? "," : "") << standardMaterials[i].ID;
    std::cout << "]" << std::endl;
  }
  int failures = 0;
  // Each built-in material checks its fractions against compositionTolerance and adds what it
  // returns to failures; any nonzero total stops the run before the working list is filled.
  for (Material& mat : standardMaterials) failures += mat.validateComposition(compositionTolerance);
  if (failures > 0) haltWithError();
  // The working list starts as a copy of the validated built-ins, so later changes to materials
  // leave standardMaterials untouched.
  materials = standardMaterials;
  // resize leaves entries that already exist unchanged, so links set before a repeated init
  // survive it.
  HUlinks.resize(kNumHULinks);
}

void MaterialManager::info(std::ostream& out) {
  const int v = materialsVerbosity();
  if (v >= 4) out << "Num of defined elements: " << elements.size() << "\n";
  if (v >= 5) {
    char line[256];
    for (std::size_t j = 0; j < elements.size(); ++j) {
      const Element& e = elements[j];
      // Packs Z and A into one number to compare with the UID, rounding to nearest: Z 6, A 12.011
      // gives 6000 + 12.011 + 0.5 = 6012.511, truncated to 6012.
      const int code = static_cast<int>(e.Z * 1000.f + e.A + 0.5f);
      std::snprintf(line, sizeof(line), "%3d %4s : %3.0f  %g  %d ?= %d\n", static_cast<int>(j), e.symbol.c_str(),
                    static_cast<double>(e.Z), static_cast<double>(e.A), e.UID, code);
      out << line;
    }
    out << "\n";
  }
  if (v >= 3) out << "Num of defined materials: " << materials.size() << "\n\n";
  if (v >= 5) {
    for (const Material& mat : materials) {
      mat.info(out);
      out << std::string(75, '-') << "\n";
    }
    out << "\n";
  }
}

// ---- elements -----------------------------------------------------------------------------------------

Element MaterialManager::getElement(const std::string& symbol) {
  for (const Element& e : elements)
    if (e.symbol == symbol) return e;
  std::cerr << "Error: element not found : " << symbol << std::endl;
  haltWithError();
}

Element MaterialManager::getElement(int uid) {
  for (const Element& e : elements)
    if (e.UID == uid) return e;
  std::cerr << "Error: element not found : UID = " << uid << std::endl;
  haltWithError();
}

bool MaterialManager::isElementDefined(const std::string& symbol) {
  for (const Element& e : elements)
    if (e.symbol == symbol) return true;
  return false;
}

// ---- lookups ------------------------------------------------------------------------------------------

int getHUfromMatID(const std::string& name) {
  // At least one character must follow the prefix: "HU100" or "hu100" gives 100, while "HUmerus"
  // fails the integer test.
  if (name.size() < 3) return kNoHU;
  if (!icompare(name.substr(0, 2), "hu")) return kNoHU;
  long value = 0;
  if (!isInteger(name.substr(2), &value)) return kNoHU;
  return static_cast<int>(value);
}

int MaterialManager::findMat(const std::string& name) {
  for (std::size_t i = 0; i < materials.size(); ++i)
    if (icompare(materials[i].ID, name) || icompare(materials[i].longName, name)) return static_cast<int>(i);
  const int hu = getHUfromMatID(name);
  if (hu != kNoHU)
    for (std::size_t i = 0; i < materials.size(); ++i)
      if (materials[i].HU == hu) return static_cast<int>(i);
  return -1;
}

int MaterialManager::matID_to_idx(const std::string& name) {
  for (std::size_t i = 0; i < materials.size(); ++i)
    if (icompare(materials[i].ID, name)) return static_cast<int>(i);
  const int hu = getHUfromMatID(name);
  if (hu != kNoHU)
    for (std::size_t i = 0; i < materials.size(); ++i)
      if (materials[i].HU == hu) return static_cast<int>(i);
  return -1;
}

int MaterialManager::matUID_to_idx(int uid) {
  for (std::size_t i = 0; i < materials.size(); ++i)
    if (materials[i].UID == uid) return static_cast<int>(i);
  return -1;
}

bool MaterialManager::isMatID_HU(const std::string& name, int& hu) {
  hu = kNoHU;
  const std::string s = trim(name);
  // rfind finds the last "HU", so the name passes only when that occurrence is at position 0: "HU
  // 50" gives 50, while "HU5HU" is rejected.
  const std::size_t pos = s.rfind("HU");
  if (pos != 0) return false;
  const std::string rest = trim(s.substr(2));
  long value = 0;
  if (!isInteger(rest, &value)) return false;
  // Converting through int16_t keeps hu within -32768..32767, the span that kHUOffset maps onto
  // HUlinks.
  hu = static_cast<int16_t>(value);
  return true;
}

std::string MaterialManager::HU_to_ID(int hu) {
  for (const Material& mat : materials)
    if (mat.HU == hu) return mat.ID;
  return "unknown";
}

void MaterialManager::setActive(const std::string& name, bool flag) {
  // A name findMat cannot resolve is ignored without a message.
  const int imat = findMat(name);
  if (imat >= 0) materials[static_cast<std::size_t>(imat)].isActive = flag;
}

void MaterialManager::activateAllMaterials() {
  for (Material& mat : materials) mat.isActive = true;
}

int32_t MaterialManager::tableInt(int imat, int j) const {
  const float word = tableFloat(imat, j);
  int32_t value;
  // Integer fields are stored in the float table as raw bits, so the word is copied bitwise; a
  // numeric cast would give a different value.
  std::memcpy(&value, &word, 4);
  return value;
}

int getMaterialIdx(const std::string& name) { return matManager.matID_to_idx(name); }

Material* getMaterial(int imat) {
  // The pointer addresses an element of materials and is valid only while that vector is not
  // resized.
  if (imat < 0 || imat >= matManager.nmat()) return nullptr;
  return &matManager.materials[static_cast<std::size_t>(imat)];
}

std::string getMaterialID(int imat) {
  if (imat < 0 || imat >= matManager.nmat()) return "undefined";
  return matManager.materials[static_cast<std::size_t>(imat)].ID;
}

}  // namespace brix
