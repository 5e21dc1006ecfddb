// The run-properties record and the upload of every table to the devices as read-only single-channel float
// images (regions and records as buffers). The physics tables are the host's, handed over through the record:
// the device reads the numbers the host read from its installation.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "engine.h"
#include "fragment_tables.h"
#include "ion_cross_sections.h"

namespace brix {

namespace {

constexpr int kNucGridRows = 1001;          //!< resampled nuclear tables: 0 to 250 MeV
constexpr float kNucGridStep = 0.25f;       //!< [MeV]
constexpr int kMCSTableSize = 48 * 51 * 6;  //!< scattering table cells
constexpr int kPlaceholderCells = 1024;     //!< zero images standing for absent optional tables
constexpr std::size_t kEventLibraryHeaderBytes = 36;

// Arrays the engine allocates itself for absent tables; kept for the life of the process.
std::vector<float> mcsPlaceholder;
std::vector<float> vavilovPlaceholder;
std::vector<float> residualPlaceholder;
std::vector<float> zeros(kPlaceholderCells, 0.0f);
float* vavlutAddress = nullptr;  //!< the engine's copy of the record's VAVLUT, taken at set-up

// Fails clearly, instead of reading through a null address, when the host did not hand over a table
// that the current switches require.
const float* requireTable(const float* table, const char* name) {
  if (!table) {
    std::cerr << "Error: the GPU engine needs the table " << name << " but the host did not provide it\n";
    halt();
  }
  return table;
}

template <typename T>
std::size_t vectorBytes(const std::vector<T>* v) {
  return v ? v->size() * sizeof(T) : 0;
}

// Releases a per-device buffer that is about to be rebuilt and forgets it in the static list.
void releaseRebuilt(cl_mem& m) {
  if (!m) return;
  CL_CHECK(clReleaseMemObject(m));
  purgeMemObjectCL(globalAllocatedMemObjects, m);
  m = nullptr;
}

// A buffer of allocBytes whose first writeBytes are written blocking from data on the device's first queue.
cl_mem uploadBuffer(int idev, const void* data, std::size_t allocBytes, std::size_t writeBytes, cl_mem_flags flags,
                    bool listed) {
  cl_int err;
  cl_mem m = clCreateBuffer(context, flags, allocBytes, nullptr, &err);
  CL_CHECK(err);
  if (listed) globalAllocatedMemObjects.push_back(MemObjectCL{idev, -1, m});
  if (data && writeBytes)
    CL_CHECK(clEnqueueWriteBuffer(availcqueue[idev * nqueuedev], m, CL_TRUE, 0, writeBytes, data, 0, nullptr,
                                  getTimingEvent()));
  return m;
}

// Single-channel float texels: CL_INTENSITY where the context supports it, else CL_R (PoCL has no
// intensity images). The device program reads the value as the first component either way.
cl_image_format floatTexel(cl_mem_object_type type) {
  cl_uint n = 0;
  clGetSupportedImageFormats(context, CL_MEM_READ_ONLY, type, 0, nullptr, &n);
  std::vector<cl_image_format> formats(n);
  if (n) clGetSupportedImageFormats(context, CL_MEM_READ_ONLY, type, n, formats.data(), nullptr);
  for (const cl_image_format& f : formats)
    if (f.image_channel_order == CL_INTENSITY && f.image_channel_data_type == CL_FLOAT) return f;
  return cl_image_format{CL_R, CL_FLOAT};
}

}  // namespace

void outputRunProperties() {
  const RunProperties_s& rp = runProperties;
  std::cout << "Run Properties:\n"
            << "WaterIonizPotential= " << rp.WaterIonizPotential << "\n"
            << "lTracking_mcs= " << int(rp.lTracking_mcs != 0) << "\n"
            << "lTracking_fluc= " << int(rp.lTracking_fluc != 0) << "\n"
            << "lTracking_nuc_elpp= " << int(rp.lTracking_nuc_elpp != 0) << "\n"
            << "lTracking_nuc_elpO= " << int(rp.lTracking_nuc_elpO != 0) << "\n"
            << "lTracking_nuc_inel= " << int(rp.lTracking_nuc_inel != 0) << "\n"
            << "mcsMode= " << rp.mcsMode << "\n";
}

cl_mem initTexture2D(const float* data, const size_t dims[2], int idev) {
  const GPUinfo& info = deviceInfo[idev];
  if (dims[0] > size_t(info.image2DMax[0]) || dims[1] > size_t(info.image2DMax[1])) {
    std::printf("Error: 2D texture too large for device[%d]=%s\n", idev, info.name.c_str());
    std::printf("Allowed max dims: [%d,%d]\n", info.image2DMax[0], info.image2DMax[1]);
    std::printf("Requested dims  : [%ld,%ld]\n", long(dims[0]), long(dims[1]));
    halt();
  }
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = dims[0];
  desc.image_height = dims[1];
  cl_int err;
  const cl_image_format format = floatTexel(CL_MEM_OBJECT_IMAGE2D);
  cl_mem m = clCreateImage(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &format, &desc,
                           const_cast<float*>(data), &err);
  CL_CHECK(err);
  globalAllocatedMemObjects.push_back(MemObjectCL{idev, -1, m});
  return m;
}

cl_mem initTexture3D(const float* data, const size_t dims[3], int idev) {
  const GPUinfo& info = deviceInfo[idev];
  if (dims[0] > size_t(info.image3DMax[0]) || dims[1] > size_t(info.image3DMax[1]) ||
      dims[2] > size_t(info.image3DMax[2])) {
    std::printf("Error: 3D texture too large for device[%d]=%s\n", idev, info.name.c_str());
    std::printf("Allowed max dims: [%d,%d,%d]\n", info.image3DMax[0], info.image3DMax[1], info.image3DMax[2]);
    std::printf("Requested dims  : [%ld,%ld,%ld]\n", long(dims[0]), long(dims[1]), long(dims[2]));
    halt();
  }
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE3D;
  desc.image_width = dims[0];
  desc.image_height = dims[1];
  desc.image_depth = dims[2];
  cl_int err;
  const cl_image_format format = floatTexel(CL_MEM_OBJECT_IMAGE3D);
  cl_mem m = clCreateImage(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &format, &desc,
                           const_cast<float*>(data), &err);
  CL_CHECK(err);
  globalAllocatedMemObjects.push_back(MemObjectCL{idev, -1, m});
  return m;
}

float* resampleNuclearTable(const float* table, int nrows, int ncols) {
  float* out = new float[std::size_t(kNucGridRows) * ncols];
  for (int i = 0; i < kNucGridRows; ++i) {
    const float E = kNucGridStep * float(i);
    float* row = out + std::size_t(i) * ncols;
    row[0] = E;
    if (nrows == 0 || E < table[0]) {
      for (int c = 1; c < ncols; ++c) row[c] = 0;
      continue;
    }
    int k = 1;
    while (k < nrows - 1 && table[std::size_t(k) * ncols] < E) ++k;
    if (nrows == 1) k = 0;
    const float* lo = table + std::size_t(k > 0 ? k - 1 : 0) * ncols;
    const float* hi = table + std::size_t(k) * ncols;
    const float dE = hi[0] - lo[0];
    float f = dE > 0 ? (E - lo[0]) / dE : 1.0f;
    if (f > 1) f = 1;  // above the last row: that row's values
    for (int c = 1; c < ncols; ++c) row[c] = lo[c] + f * (hi[c] - lo[c]);
  }
  return out;
}

void initNuclearTables() {
  const RunProperties_s& rp = runProperties;
  const int nc = kNuclearTableColumns;
  const std::size_t layer = std::size_t(kNucGridRows) * nc;
  // Layers in the device program's target order: O16, C12, H (zeros), N14, Ca40, P31; the record holds the
  // host's tables in the order C12, N14, O16, P31, Ca40.
  static const int layerOf[kNuclearTableCount] = {1, 3, 0, 5, 4};
  static const char* const names[kNuclearTableCount] = {"C12", "N14", "O16", "P31", "Ca40"};
  std::vector<float> stack(6 * layer, 0.0f);
  // Without nonelastic interactions the host reads no table and the device program reads none: the layers
  // stay zero.
  if (rp.lTracking_nuc_inel) {
    for (int k = 0; k < kNuclearTableCount; ++k) {
      const NuclearTable_s* t = rp.nuclearTables ? &rp.nuclearTables[k] : nullptr;
      if (!t || !t->rows || t->nrows < 1 || t->ncols != nc) {
        std::cerr << "Error: the GPU engine needs the host's proton nuclear parameter table of " << names[k]
                  << " (rows of " << nc << " values) but the host handed over "
                  << (!t || !t->rows ? std::string("none")
                                     : std::to_string(t->nrows) + " rows of " + std::to_string(t->ncols))
                  << "\n";
        halt();
      }
      std::unique_ptr<float[]> resampled(resampleNuclearTable(t->rows, t->nrows, nc));
      std::memcpy(&stack[std::size_t(layerOf[k]) * layer], resampled.get(), layer * sizeof(float));
    }
    if (debugLev > 1) {
      std::ofstream out("nucltables.txt");
      for (int k = 0; k < kNuclearTableCount; ++k) {
        const float* t = &stack[std::size_t(layerOf[k]) * layer];
        for (int i = 0; i < kNucGridRows; ++i) {
          for (int c = 0; c < nc; ++c) out << t[std::size_t(i) * nc + c] << " ";
          out << "\n";
        }
        out << "\n";
      }
    }
  }
  const size_t dims[3] = {size_t(nc), size_t(kNucGridRows), 6};
  for (int d = 0; d < numActiveGPU; ++d) layeredNuclearTables_d[d] = initTexture3D(stack.data(), dims, d);
}

// The carbon-ion cross sections and the fragment summary tables: compiled tables, no installation data (the
// host's carbon cross sections are compiled as well). The device program reads none of the three images: it
// computes carbon-ion cross sections from the host's own carbon tables, which its text embeds from the host's
// source, and draws fragments from the event libraries the host loaded.
void initC_X_CrossSections() {
  const size_t xdims[2] = {size_t(kIonXsecColumns), size_t(kIonXsecRows)};
  const size_t fdims[2] = {size_t(kFragSamplingKinds), size_t(kFragInteractionKinds)};
  const size_t edims[3] = {size_t(kFragEThetaParams), size_t(kFragEThetaFragments), size_t(kFragEThetaTargets)};
  for (int d = 0; d < numActiveGPU; ++d) {
    C_X_Tables_d[d] = initTexture2D(&kIonXsecTable[0][0], xdims, d);
    SamplFrag_d[d] = initTexture2D(&kFragSamplingTable[0][0], fdims, d);
    SamplETheta_d[d] = initTexture3D(&kFragEThetaTable[0][0][0], edims, d);
  }
}

uint64_t eventLibraryBytes(const unsigned char* library) {
  int32_t h[9];
  std::memcpy(h, library, sizeof h);
  return kEventLibraryHeaderBytes + uint64_t(uint32_t(h[6])) * uint64_t(uint32_t(h[7])) * uint64_t(uint32_t(h[8]));
}

void initFragmentationEventLibrary() {
  for (auto& o : eventLibraryOffsets) o = 0;
  uint64_t running = 4;  // offset 0 marks a library that is not present
  unsigned char* const* libs = runProperties.eventLibraryPointers;
  // Every library the host loaded goes to the device, in slot order: protons on carbon, nitrogen, oxygen,
  // phosphorus, sulphur and calcium (slots 0-5), carbon ions on hydrogen, carbon, nitrogen, oxygen,
  // phosphorus, sulphur and calcium (6-12). The device samples a library exactly where the host does.
  static const char* const labels[kEventLibraryCount] = {
      "p + C12",   "p + N14",   "p + O16",   "p + P31",   "p + S32",   "p + Ca40", "C12 + H1",
      "C12 + C12", "C12 + N14", "C12 + O16", "C12 + P31", "C12 + S32", "C12 + Ca40"};
  for (int index = 0; index < kEventLibraryCount; ++index) {
    const unsigned char* lib = libs ? libs[index] : nullptr;
    if (!lib) continue;
    eventLibraryOffsets[index] = running;
    running += eventLibraryBytes(lib);
    int32_t h[9];
    float e[2];
    std::memcpy(h, lib, sizeof h);
    std::memcpy(e, lib + 16, sizeof e);
    std::cout << "Fragmentation Event library for " << labels[index] << "\n"
              << "projectile A Z " << h[0] << " " << h[1] << "\n"
              << "target A Z     " << h[2] << " " << h[3] << "\n\n"
              << "Ekmin Ekmax " << e[0] << " " << e[1] << "\n"
              << "nbin " << h[6] << "\n"
              << "neventbin " << h[7] << "\n"
              << "eventSize " << h[8] << "\n\n";
  }
  for (int d = 0; d < numActiveGPU; ++d) {
    if (CarbonFragmentationLibrary_d[d]) {
      CL_CHECK(clReleaseMemObject(CarbonFragmentationLibrary_d[d]));
      CarbonFragmentationLibrary_d[d] = nullptr;
    }
    CarbonFragmentationLibrary_d[d] = uploadBuffer(d, nullptr, running, 0, CL_MEM_READ_ONLY, false);
    for (int index = 0; index < kEventLibraryCount; ++index) {
      const unsigned char* lib = libs ? libs[index] : nullptr;
      if (!lib) continue;
      CL_CHECK(clEnqueueWriteBuffer(availcqueue[d * nqueuedev], CarbonFragmentationLibrary_d[d], CL_TRUE,
                                    eventLibraryOffsets[index], eventLibraryBytes(lib), lib, 0, nullptr,
                                    getTimingEvent()));
    }
  }
}

void initMCSTables() {
  if (!runProperties.MCSTAB) {
    mcsPlaceholder.assign(kMCSTableSize, 0.0f);
    runProperties.MCSTAB = mcsPlaceholder.data();
  }
  const size_t dims[3] = {48, 51, 6};
  for (int d = 0; d < numActiveGPU; ++d) MCSTables_d[d] = initTexture3D(runProperties.MCSTAB, dims, d);
}

void initVavilovLUT() {
  vavlutAddress = runProperties.VAVLUT;
  const float* data = vavlutAddress;
  size_t dims[3] = {size_t(runProperties.NQVAV), size_t(runProperties.NBVAV), size_t(runProperties.NKVAV)};
  if (!data) {
    vavilovPlaceholder.assign(8 * 8 * 8, 0.0f);
    data = vavilovPlaceholder.data();
    dims[0] = dims[1] = dims[2] = 8;
  }
  for (int d = 0; d < numActiveGPU; ++d) VAVLUT_d[d] = initTexture3D(data, dims, d);
}

void initSPTables() {
  const RunProperties_s& rp = runProperties;
  if (debugLev > 3) std::cout << "initSPTables: nlut x npmax :: " << rp.stoppow_nlut << " " << rp.stoppow_npmax << "\n";
  for (int d = 0; d < numActiveGPU; ++d) {
    // One image row a material: a CT whose HU values make more materials than the device's image height
    // cannot be tracked here (on PoCL's CPU device 2048 rows: 2045 distinct HU values beside the built-in
    // materials).
    const int rows = deviceInfo[d].image3DMax[1];
    if (rp.lTracking_dEdx && rp.Nmat > rows) {
      std::cout.flush();
      std::cerr << "Error: the GPU engine holds the stopping powers in an image of one row a material, and this "
                   "run has "
                << rp.Nmat << " materials (each distinct HU value of a CT makes one), more than the " << rows
                << " rows device " << d << " (" << deviceInfo[d].name
                << ") allows: track the run on the CPU engine with -nogpu\n";
      halt();
    }
    if (rp.lTracking_dEdx) {
      const size_t dims[3] = {size_t(rp.stoppow_npmax), size_t(rp.Nmat), size_t(rp.Npart)};
      SPTables_d[d] = initTexture3D(requireTable(rp.SPtables, "SPtables"), dims, d);
      SPTables_Restricted_d[d] = initTexture3D(requireTable(rp.SPtables_Restricted, "SPtables_Restricted"), dims, d);
    } else {
      const size_t dims[3] = {10, 1, 1};
      SPTables_d[d] = initTexture3D(zeros.data(), dims, d);
      SPTables_Restricted_d[d] = initTexture3D(zeros.data(), dims, d);
    }
  }
}

void initMaterials() {
  const RunProperties_s& rp = runProperties;
  const int ncol = rp.ncolPerMat;
  const float* table = requireTable(rp.matTable, "matTable");
  std::vector<float> copy(table, table + std::size_t(rp.Nmat) * ncol);
  auto intToFloat = [](float& cell) {
    int32_t v;
    std::memcpy(&v, &cell, sizeof v);
    cell = float(v);
  };
  for (int m = 0; m < rp.Nmat; ++m) {
    float* row = &copy[std::size_t(m) * ncol];
    int32_t nel = 0;
    if (ncol > 9) std::memcpy(&nel, &row[9], sizeof nel);
    if (ncol > 0) intToFloat(row[0]);
    if (ncol > 9) intToFloat(row[9]);
    for (int k = 0; k < nel && 10 + 6 * k < ncol; ++k) intToFloat(row[10 + 6 * k]);
  }
  const size_t dims[2] = {size_t(ncol), size_t(rp.Nmat)};
  for (int d = 0; d < numActiveGPU; ++d) Materials_d[d] = initTexture2D(copy.data(), dims, d);
}

void initResidualProtonLETandRange() {
  const RunProperties_s& rp = runProperties;
  const size_t dims[2] = {100, size_t(rp.Nmat)};
  if (!rp.lTracking_dEdx) {
    // Without energy loss the host builds no residual tables and no material has a tracking cut-off, so
    // the device program reads none of them: zeros stand in, as for the stopping-power images.
    residualPlaceholder.assign(dims[0] * std::max<size_t>(dims[1], 1), 0.0f);
    const size_t placeholderDims[2] = {dims[0], std::max<size_t>(dims[1], 1)};
    for (int d = 0; d < numActiveGPU; ++d) {
      ResidualProtonLET_d[d] = initTexture2D(residualPlaceholder.data(), placeholderDims, d);
      ResidualProtonRange_d[d] = initTexture2D(residualPlaceholder.data(), placeholderDims, d);
      ResidualProtonEvsRange_d[d] = initTexture2D(residualPlaceholder.data(), placeholderDims, d);
    }
    return;
  }
  for (int d = 0; d < numActiveGPU; ++d) {
    ResidualProtonLET_d[d] = initTexture2D(requireTable(rp.RESIDUALPROTONLET_TAB, "RESIDUALPROTONLET_TAB"), dims, d);
    ResidualProtonRange_d[d] =
        initTexture2D(requireTable(rp.RESIDUALPROTONRANGE_TAB, "RESIDUALPROTONRANGE_TAB"), dims, d);
    ResidualProtonEvsRange_d[d] =
        initTexture2D(requireTable(rp.RESIDUALPROTONEVSRANGE_TAB, "RESIDUALPROTONEVSRANGE_TAB"), dims, d);
  }
}

void initRBEAlphaBetaScorers() {
  const RunProperties_s& rp = runProperties;
  const size_t zdims[2] = {kPlaceholderCells, 1};
  const bool ready = rp.lScore_alphaD == 1 && rp.partSwitchboard && rp.Tumin && rp.fLog2Idx && rp.alphaTu &&
                     !rp.alphaTu->empty() && (!rp.lScore_sqrtBetaD || rp.sqrtBetaTu);
  if (rp.lScore_alphaD == 1 && !ready) {
    std::cerr << "Error: the GPU engine needs the RBE tables but the host did not provide them\n";
    halt();
  }
  if (!ready) {
    for (int d = 0; d < numActiveGPU; ++d) {
      RBEAlphaBetaParams_d[d] = initTexture2D(zeros.data(), zdims, d);
      RBEAlphaBetaLUT_d[d] = initTexture2D(zeros.data(), zdims, d);
    }
    return;
  }
  const int npart = rp.Npart;
  const std::size_t nTu = (*rp.alphaTu)[0].size();
  std::vector<float> params(2 * std::size_t(npart), -1.0f);
  std::vector<float> lut(nTu * 2 * std::size_t(npart), 0.0f);
  for (int j = 0; j < npart && j < int(rp.partSwitchboard->size()); ++j) {
    const int k = (*rp.partSwitchboard)[j];
    if (k < 0) continue;
    params[2 * j] = (*rp.Tumin)[k];
    params[2 * j + 1] = (*rp.fLog2Idx)[k];
    const auto& a = (*rp.alphaTu)[k];
    std::copy(a.begin(), a.begin() + std::min(a.size(), nTu), lut.begin() + std::size_t(j) * nTu);
    if (rp.lScore_sqrtBetaD) {
      const auto& b = (*rp.sqrtBetaTu)[k];
      std::copy(b.begin(), b.begin() + std::min(b.size(), nTu), lut.begin() + std::size_t(npart + j) * nTu);
    }
  }
  const size_t pdims[2] = {2, size_t(npart)};
  const size_t ldims[2] = {nTu, 2 * size_t(npart)};
  for (int d = 0; d < numActiveGPU; ++d) {
    RBEAlphaBetaParams_d[d] = initTexture2D(params.data(), pdims, d);
    RBEAlphaBetaLUT_d[d] = initTexture2D(lut.data(), ldims, d);
  }
}

void initMACTables() {
  const RunProperties_s& rp = runProperties;
  for (int d = 0; d < numActiveGPU; ++d) {
    if (rp.macBoostOn) {
      const size_t dims[2] = {size_t(rp.mactab_npmax), size_t(rp.mactab_nlut)};
      MAC_d[d] = initTexture2D(requireTable(rp.MACTAB, "MACTAB"), dims, d);
    } else {
      const size_t dims[2] = {kPlaceholderCells, 1};
      MAC_d[d] = initTexture2D(zeros.data(), dims, d);
    }
  }
}

void initActivation() {
  const RunProperties_s& rp = runProperties;
  for (int d = 0; d < numActiveGPU; ++d) {
    if (rp.activation_Nlut != 0) {
      const size_t pdims[2] = {size_t(rp.activation_Npar), size_t(rp.Nmat)};
      const size_t cdims[2] = {size_t(rp.activation_NE), size_t(rp.activation_Nlut)};
      ActivationParams_d[d] = initTexture2D(requireTable(rp.activationtable, "activationtable"), pdims, d);
      ActivationCSLUT_d[d] = initTexture2D(requireTable(rp.activationCSLUT, "activationCSLUT"), cdims, d);
    } else {
      const size_t dims[2] = {kPlaceholderCells, 1};
      ActivationParams_d[d] = initTexture2D(zeros.data(), dims, d);
      ActivationCSLUT_d[d] = initTexture2D(zeros.data(), dims, d);
    }
  }
}

void initIonizationDetail() {
  const RunProperties_s& rp = runProperties;
  for (int d = 0; d < numActiveGPU; ++d) {
    if (rp.lIonizationDetail == 1) {
      const size_t dims[2] = {size_t(rp.ID_Ncol), size_t(rp.ID_Nrow)};
      const size_t ddims[2] = {size_t(rp.ID_Ncol_delta), size_t(rp.ID_Nrow)};
      IDLUT_d[d] = initTexture2D(requireTable(rp.IDLUT, "IDLUT"), dims, d);
      IDLUT_delta_d[d] = initTexture2D(requireTable(rp.IDLUT_delta, "IDLUT_delta"), ddims, d);
    } else {
      const size_t dims[2] = {kPlaceholderCells, 1};
      IDLUT_d[d] = initTexture2D(zeros.data(), dims, d);
      IDLUT_delta_d[d] = initTexture2D(zeros.data(), dims, d);
    }
  }
}

void initRegions() {
  const RunProperties_s& rp = runProperties;
  const std::size_t rhoBytes = vectorBytes(rp.rhoAllRegions);
  const std::size_t imatBytes = vectorBytes(rp.ImatAllRegions);
  const std::size_t maskBytes = vectorBytes(rp.ScoringMaskAllRegions);
  if (rhoBytes == 0 || imatBytes == 0 || maskBytes == 0) {
    std::cerr << "Error: the GPU engine needs the region arrays (densities, material indexes, scoring masks) "
                 "but the host handed over an empty one\n";
    halt();
  }
  for (int d = 0; d < numActiveGPU; ++d) {
    for (cl_mem* m : {&Reg_rho_d[d], &Reg_Imat_d[d], &Reg_ScoringMask_d[d]})
      if (*m) {
        CL_CHECK(clReleaseMemObject(*m));
        *m = nullptr;
      }
    Reg_rho_d[d] = uploadBuffer(d, rp.rhoAllRegions->data(), rhoBytes, rhoBytes, CL_MEM_READ_ONLY, false);
    Reg_Imat_d[d] = uploadBuffer(d, rp.ImatAllRegions->data(), imatBytes, imatBytes, CL_MEM_READ_ONLY, false);
    Reg_ScoringMask_d[d] = uploadBuffer(d, rp.ScoringMaskAllRegions->data(), maskBytes, maskBytes, CL_MEM_READ_ONLY, false);
  }
  updateRegions();
}

void updateRegions() {
  const RunProperties_s& rp = runProperties;
  const std::size_t regBytes = std::size_t(rp.Nreg) * sizeof(Region_s);
  const std::size_t layoutBytes = std::size_t(rp.Nreg) * std::size_t(rp.Nglayout) * sizeof(GeometryLayout_s);
  if (regBytes == 0 || !rp.regions || rp.regions->size() < std::size_t(rp.Nreg)) {
    std::cerr << "Error: the GPU engine needs " << rp.Nreg << " region records but the host handed over "
              << (rp.regions ? rp.regions->size() : 0) << "\n";
    halt();
  }
  if (layoutBytes && (!rp.glayouts || rp.glayouts->size() * sizeof(GeometryLayout_s) < layoutBytes)) {
    std::cerr << "Error: the GPU engine needs " << rp.Nreg * rp.Nglayout
              << " geometry layouts but the host handed over fewer\n";
    halt();
  }
  for (int d = 0; d < numActiveGPU; ++d) {
    releaseRebuilt(Regions_d[d]);
    Regions_d[d] = uploadBuffer(d, rp.regions->data(), regBytes, regBytes, CL_MEM_READ_WRITE, true);
    releaseRebuilt(GeomLayouts_d[d]);
    // At least 1024 bytes; left unwritten when there is no layout.
    GeomLayouts_d[d] = uploadBuffer(d, layoutBytes ? rp.glayouts->data() : nullptr,
                                    layoutBytes < 1024 ? 1024 : layoutBytes, layoutBytes, CL_MEM_READ_WRITE, true);
    updateGeomLayouts(d);
    updateBrixenv(d);
  }
  if (debugLev > 1 && layoutBytes) {
    std::cout << "Checking geometry layouts: \nnum regions: " << rp.Nreg << "\nnum geometry layouts: " << rp.Nglayout
              << "\n";
    cl_int err;
    cl_kernel k = clCreateKernel(program, "check_Glayouts", &err);
    CL_CHECK(err);
    CL_CHECK(clSetKernelArg(k, 0, sizeof(cl_mem), &brixEnv_d[0]));
    const std::size_t one = 1;
    CL_CHECK(clEnqueueNDRangeKernel(availcqueue[0], k, 1, nullptr, &one, nullptr, 0, nullptr, nullptr));
    CL_CHECK(clFinish(availcqueue[0]));
    CL_CHECK(clReleaseKernel(k));
  }
}

}  // namespace brix
