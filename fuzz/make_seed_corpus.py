#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: fuzz/corpus/<target>/, a few small valid files per reader.

    fuzz/make_seed_corpus.py [build tree]

Most seeds are written here from the file layouts; the seeds of generated physics data (scattering, nuclear
and activation tables, an event library cut down to a few events) are taken from the data the build makes,
under the build tree (default: build/). Seeds stay small so that the fuzzers run fast.
"""
import os
import shutil
import struct
import sys

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(top, "build")
corpus = os.path.join(top, "fuzz", "corpus")
SEP = b"\n----\n"


def put(target, name, data):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def generated(path):
    with open(os.path.join(build, path), "rb") as f:
        return f.read()


# ---- input text ----------------------------------------------------------------------------------------
put("input_preparation", "blocks.inp", """\
// a small case
nprimaries = 1000; seed = 7
verbose: input 2
outputDirectory = out
/* block comment
   include: nothing.inp
*/
region: Phantom; L = [4, 4, 10]; material = water; score = [edep, dose]
region<
  ID = Box1
  parent = Phantom
  position = [0, 0, 1]
  material = HU 40
  flag = true
region>
pb: 1; particle = proton; T = 100; position.x = 1; field = F1
material<
  ID = lung
  basedOn = water
  rho = 0.3
material>
""")
put("input_preparation", "nested.inp", """\
field<
  ID = F1
  region<
    ID = Inner; value = 1.5; name = "a b; c"
    scorer: dose; count = 3
  region>
field>
gantryAngle = 90 # trailing comment
""")
put("input_preparation", "include.inp", "include: main.inp\nvalue = 1\n")
put("input_preparation", "crlf.inp", "a = 1\r\nb<\r\n x = 2\r\nb>\r\n\rc = 3\n")

# ---- definition lists ----------------------------------------------------------------------------------
put("definition_list", "scalars.txt",
    "count = 3; value = 2.5; weight = 0.5; flag = true; name = Box\nrho = 1.0; Ipot = 75; ID = water\n")
put("definition_list", "vectors.txt",
    "position = [1, 2, 3]; dims = [10, 20, 30]\nindexes = [1,2,3]; weights = [0.5, 0.25]; levels = [1 2 3]\n"
    "energies = [70, 100, 250]; names = [a, b, c]\n")
put("definition_list", "components.txt", "position.x = 1; position.y = -2; position.z = 3e1\ndims.x = 4\n")
put("definition_list", "repeats.txt", "count = 1; count = 2\nflag = maybe\nnames = []\n")

# ---- MetaImage -----------------------------------------------------------------------------------------
def mhd_header(etype, dims, data_file, extra=""):
    nd = len(dims)
    return ("ObjectType = Image\nNDims = %d\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
            "CompressedData = False\n%sOffset = %s\nElementSpacing = %s\nDimSize = %s\n"
            "ElementType = %s\nElementDataFile = %s\n" % (
                nd, extra, " ".join(["-1.5"] * nd), " ".join(["2"] * nd), " ".join(str(n) for n in dims),
                etype, data_file))


shorts = struct.pack("<8h", -1000, 0, 40, 1500, -1024, 3071, 7, 100)
floats = struct.pack("<8f", 0.0, 1.0, 2.5, -3.0, 1e3, 0.125, 7.0, 8.0)
put("mhd", "short.mhd", mhd_header("MET_SHORT", [2, 2, 2], "image.raw").encode() + SEP + shorts)
put("mhd", "float.mhd", mhd_header("MET_FLOAT", [2, 2, 2], "image.raw",
                                   "TransformMatrix = 1 0 0 0 1 0 0 0 1\n").encode() + SEP + floats)
put("mhd", "local.mhd", mhd_header("MET_UCHAR", [4, 2], "LOCAL").encode() + bytes(range(8)))
put("mhd", "channels.mhd", mhd_header("MET_FLOAT", [2, 2, 1], "image.raw",
                                      "ElementNumberOfChannels = 2\n").encode() + SEP + floats)
put("ct_mhd", "ct.mhd", mhd_header("MET_SHORT", [2, 2, 2], "ct.raw").encode() + SEP + shorts)
put("ct_mhd", "ct_local.mhd", mhd_header("MET_SHORT", [2, 2, 2], "LOCAL").encode() + shorts)
# A CT as the region map of CT numbers holds it: float32 whole numbers.
whole = struct.pack("<8f", -1000.0, 0.0, 40.0, 1500.0, -1024.0, 3071.0, 7.0, 100.0)
put("ct_mhd", "ct_float_local.mhd", mhd_header("MET_FLOAT", [2, 2, 2], "LOCAL").encode() + whole)

# ---- map3d ---------------------------------------------------------------------------------------------
def map3d(nx, ny, nz, ncomp, code, values, coding=1, runs=0):
    h = b"MP3D" + struct.pack("<4i", nx, ny, nz, ncomp) + code + struct.pack("<3f", 0.2, 0.2, 0.2)
    h += struct.pack("<3f", -0.2, -0.2, 0.0) + bytes([ord("L"), 1, coding, 0]) + struct.pack("<Q", runs) + b"MP3D"
    assert len(h) == 64
    return h + values


put("map3d", "dense_int16.map3d", map3d(2, 2, 2, 1, b"si16", shorts))
put("map3d", "dense_float.map3d", map3d(2, 2, 1, 2, b"re32", floats))
# deflate1: background 0.0, then runs (first index, count, values)
sparse = struct.pack("<f", 0.0) + struct.pack("<QQ", 1, 2) + struct.pack("<2f", 1.0, 2.0)
sparse += struct.pack("<QQ", 6, 1) + struct.pack("<f", 5.0)
put("map3d", "sparse_float.map3d", map3d(2, 2, 2, 1, b"re32", sparse, coding=2, runs=2))
put("map3d", "dense_uint8.map3d", map3d(4, 1, 1, 1, b"ui8 ", bytes([1, 2, 3, 4])))
put("ct_bin", "ct20.map3d", map3d(2, 2, 2, 1, b"si16", shorts))
put("ct_bin", "ct20_float.map3d", map3d(2, 2, 2, 1, b"re32", whole))
put("ct_bin", "ct00_double.bin", struct.pack("<4i", 0, 2, 2, 2) + struct.pack("<3d", 0.1, 0.1, 0.2) + shorts)
put("ct_bin", "ct00_float.bin", struct.pack("<4i", 0, 2, 2, 2) + struct.pack("<3f", 0.1, 0.1, 0.2) + shorts)

# ---- data repository -----------------------------------------------------------------------------------
def repository(entries):
    n = len(entries)
    head = struct.pack("<i", n)
    for name, _ in entries:
        head += struct.pack("<i", len(name)) + name
    size_of_index = len(head) + 4 * 3 * n + 32 * n
    sizes, offsets, data = [], [], b""
    for _, content in entries:
        offsets.append(size_of_index + len(data))
        sizes.append(len(content))
        data += content
    out = head + struct.pack("<%dI" % n, *sizes) + struct.pack("<%dI" % n, *offsets)
    out += struct.pack("<%dI" % n, *([0] * n)) + b"".join(b"text".ljust(32, b"\0") for _ in entries)
    return out + data


put("data_repository", "two_entries.data",
    repository([(b"data/a.txt", b"hello\nworld\n"), (b"data/b.bin", bytes([0, 1, 2, 3, 0, 5]))]))
put("data_repository", "empty_entry.data", repository([(b"x", b""), (b"data/nul\0name", b"abc")]))

# ---- stopping powers -----------------------------------------------------------------------------------
table = "# E [MeV/u]  S [MeV cm2/g]\n" + "".join(
    "%g %g\n" % (e, s) for e, s in [(0.1, 800), (1, 260), (10, 45.6), (100, 7.29), (1000, 2.2)])
props = "Ipot = 75\nrho = 1\nZoverA = 0.555084\n"
put("sp_user_table", "proton.txt", "dEds_Z_1.txt" + SEP.decode() + props + SEP.decode() + table)
put("sp_user_table", "helium.txt", "dEds_Z_2.dat" + SEP.decode() + props + SEP.decode() + table)
put("sp_user_table", "electron.txt", "dEds_electron.txt" + SEP.decode() + props + SEP.decode() + table)


def sp_record(name, tag, rho, ipot, zoa, points):
    r = struct.pack("<i", len(name)) + name + struct.pack("<i", len(tag)) + tag
    r += struct.pack("<3f", rho, ipot, zoa) + struct.pack("<i", len(points))
    r += struct.pack("<%df" % len(points), *[p[0] for p in points])
    return r + struct.pack("<%df" % len(points), *[p[1] for p in points])


pts = [(0.1, 800.0), (1.0, 260.0), (10.0, 45.6), (100.0, 7.29), (1000.0, 2.2)]
put("sp_builtin_tables", "water.bin", struct.pack("<i", 2) + sp_record(b"Water", b"Z_1", 1.0, 75.0, 0.555084, pts)
    + sp_record(b"Air", b"Z_2", 0.0012, 85.7, 0.49919, pts))
put("sp_builtin_tables", "electron.bin", struct.pack("<i", 1) + sp_record(b"Water", b"electron", 1.0, 75.0,
                                                                           0.555084, pts))

# ---- Vavilov -------------------------------------------------------------------------------------------
def vavilov(nk, nb, ncdf):
    import math
    kmin, kmax, bmin, bmax = 0.01, 10.0, 1e-4, 1.0
    h = struct.pack("<iffiffi", nk, kmin, kmax, nb, bmin, bmax, ncdf)
    h += struct.pack("<2f", (nk - 1) / math.log(kmax / kmin), (nb - 1) / math.log(bmax / bmin))
    vals = [-3.0 + 6.0 * q / (ncdf - 1) + 0.1 * i - 0.05 * j
            for i in range(nk) for j in range(nb) for q in range(ncdf)]
    return h + struct.pack("<%df" % len(vals), *vals)


put("vavilov_table", "small.lut", vavilov(3, 2, 5))
put("vavilov_table", "smallest.lut", vavilov(2, 2, 2))

# ---- generated physics data ----------------------------------------------------------------------------
with open(os.path.join(top, "data", "mcs", "sigma_c_2GR.txt"), "rb") as f:
    put("mcs_table", "sigma_c_2GR.txt", f.read())
with open(os.path.join(top, "data", "mcs", "w3_2GR.txt"), "rb") as f:
    put("mcs_table", "w3_2GR.txt", f.read())
carbon_table = generated("data/nuc/C12.txt")
carbon_row = carbon_table.split(b"\n")[0] + b"\n"  # the table's first (5-MeV) row
put("nuclear_table", "C12.txt", carbon_table)
put("nuclear_table", "one_row.txt", carbon_row)
put("activation_table", "cs_O_O15.txt", generated("data/activation/cs_O_O15.txt"))
put("activation_table", "lut_form.txt", "5 10 50\n0\n10\n60\n40\n20\n")

lib = generated("install/data/nuc/libEvents_p_C12.dat")
head = list(struct.unpack("<4i2f3i", lib[:36]))
event_size = head[8]
head[6], head[7] = 2, 2  # two bins of two events: the first four records of the library
put("event_library", "libEvents_p_C12_small.dat", struct.pack("<4i2f3i", *head) + lib[36:36 + 4 * event_size])
head[6], head[7] = 1, 1
put("event_library", "libEvents_p_C12_one.dat", struct.pack("<4i2f3i", *head) + lib[36:36 + event_size])

# ---- the engine's own readers of the physics data and of the run's side files ---------------------------
put("vavilov_lut", "small.lut", vavilov(3, 2, 5))
put("vavilov_lut", "smallest.lut", vavilov(2, 2, 2))
# Scattering tables: 51 rows of 48 numbers each; a missing part repeats the last one.
MCS_CELLS = 51 * 48
# One scattering distribution in every cell: w1, sigma_c, w2, sigma_t, w3, b, m.
put("mcs_2gr", "uniform.txt", SEP.join((" ".join([v] * MCS_CELLS) + "\n").encode()
                                       for v in ["0.5", "0.01", "0.3", "0.05", "0.2", "0.01", "1"]))
put("mcs_2gr", "empty_cells.txt", SEP.join([(" ".join(["0"] * MCS_CELLS)).encode()] +
                                          [(" ".join(["1"] * MCS_CELLS)).encode()] * 6))
put("nuclear_parameters", "C12.txt", carbon_table)
put("nuclear_parameters", "one_row.txt", carbon_row)
put("event_library_image", "libEvents_p_C12_small.dat",
    open(os.path.join(corpus, "event_library", "libEvents_p_C12_small.dat"), "rb").read())
put("event_library_image", "libEvents_p_C12_one.dat",
    open(os.path.join(corpus, "event_library", "libEvents_p_C12_one.dat"), "rb").read())
put("activation_cs", "cs_O_O15.txt", generated("data/activation/cs_O_O15.txt"))
put("activation_cs", "lut_form.txt", "5 10 50\n0\n10\n60\n40\n20\n")
put("activation_cs", "crlf.txt", "10\t0\r\n20\t5.5\r\n30\t7\r\n")
T7 = "columns=[ID,x,y,z,T,cx,cy]; units=[#,cm,cm,cm,MeV,#,#]"
put("raster_file", "t_mode.txt", T7 + "; PID=[1:proton, 2:alpha]\n----\n1 1 2 3 100 0.6 0\n2 0 0 0 150 0 0\n")
put("raster_file", "p_mode.txt", "columns=[x,y,z,ID,px,py,pz]; units=[mm,mm,mm,#,MeV/c,MeV/c,MeV/c]; PID=[7:p]\n"
    "----\n1 2 3 7 100 200 200\n")
put("raster_file", "options.txt", T7 + "; PID=[1:proton]; comments=[#,//]; numSkipNonEmpty=1; discardUnknown=t; "
    "importOnly=[1]\n----\nID x y z T cx cy\n# a comment\n1 1 2 3 100 0 0\n\n5 1 2 3 100 0 0\n")
put("ionization_table", "database.db", "3 3\nE f1 f2\n1 0.1 0.2\n10 0.3 0.4\n100 0.5 0.6\n")
put("ionization_table", "comments.db", "2 2\nE f1\n# energy, value\n0.5 1e-3\n\n500 2E+1\n")
put("frame_of_reference", "all_keys.txt", "Tr 1 2 3\nRx 90\nRy 45\nRz -30\nFy\nXx ignored\n")

put("plan_file", "columns.in", "field: 1 ; L=[10,6,20]\nfield: 2 ; L=[10,6,20]\n"
    "pbmaster: 1 ; columns = [P.x, P.y, P.z, T, v.x, v.y, v.z, N, nprim, FWHM]\n"
    "numPB 3 totNumParticles 2.5e+07\n"
    "pb: 1 Field_1 -1 0 0 148.25 0 0 1 1 250 0.8\n"
    "pb: 2 Field_1 0.30000004 0 0 148.25 0 0 1 2.5e+07 250 0.8\n"
    "pb: 1 Field_2 1 0 0 70 0 0 1 1 250 0.8\n")
put("plan_file", "definitions.in", "field: 1 ; L=[10,10,10]\n"
    "pbmaster: 1; particle = proton; T = 148.2345; Xsec = gauss; FWHM = 0.8; N = 3e6\n"
    "pb: 1 1; P = [0.5, -0.5, 0]; T = 120; Espread = 0.5; nprim = 100\n"
    "pb: 2 1; particle = alpha; Tu = 100; FWHMx = 1; FWHMy = 2; v = [0, 0.1, 1]\n")

# ---- RBE tables ----------------------------------------------------------------------------------------
put("rbe_table", "lem_proton_carbon.txt", """\
# alpha [1/Gy] and beta [1/Gy2] of a test tissue
Particles = 2 "proton" "carbon"
KineticEnergyPerNucleon = 5 0 0.1 1 10 100
proton/AlphaLEMI = 5 0.6 0.5 0.4 0.2 0.1
proton/BetaLEMI = 5 0.04 0.04 0.04 0.05 0.05
carbon/AlphaLEMI = 5 2.0 1.8 1.5 1.0 0.3
carbon/BetaLEMI = 5 0.0 0.0 0.09 0.08 0.06
""")
put("rbe_table", "mkm_helium.txt", """\
Particles = 1 "helium"
KineticEnergyPerNucleon = 4 0 1 10 400
helium/AlphaMKMPIDE = 4 1.2 1.0 0.5 0.2
""")

# ---- dumped primary lists -------------------------------------------------------------------------------
# Real dumps: the built program runs a small case (two pencil beams, a CT-free water phantom) with
# lDumpPrimaryList and its dumpRayCPU.bin is kept whole; the GPU form of the same records is their first
# 136 bytes each. The fuzz target checks them against limits that hold this run.
def real_primary_dumps():
    import subprocess
    import tempfile
    program = os.path.join(build, "bin", "brix")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "brix.inp"), "w") as f:
            f.write("nprim = 3\nrandSeedRoot = 11\nlDumpPrimaryList = t\nlTracking_nuc = f\n"
                    "region: Phantom ; L = [6,6,2] ; pivot = [0.5,0.5,0] ; voxels = [30,30,10] ; material = water\n"
                    "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n"
                    "pb: 2 0 ; particle = alpha ; T = 50 ; P = [1, -1, 0] ; Xsec = gauss ; FWHM = 0.5\n")
        env = dict(os.environ, HOME=work, BRIXDIR=os.path.join(build, "install"), BRIX_GPU_AVAILABLE="0")
        subprocess.run([program, "-f", "brix.inp", "-V0", "-nogpu", "-noplugin", "-numThreads", "1"], cwd=work,
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(work, "dumpRayCPU.bin"), "rb") as f:
            return f.read()


cpu_dump = real_primary_dumps()
assert len(cpu_dump) == 6 * 192, len(cpu_dump)
put("primary_dump", "cpu_two_beams.bin", cpu_dump)
put("primary_dump", "gpu_two_beams.bin", b"".join(cpu_dump[i:i + 136] for i in range(0, len(cpu_dump), 192)))
put("primary_dump", "cpu_one_record.bin", cpu_dump[:192])

print("seed corpus written to", corpus)
