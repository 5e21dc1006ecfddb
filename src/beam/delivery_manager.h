// The delivery plan of a run: how the run walks through its fields.
//
// The input's delivery directives (activate:, transform:, deliver:, save_scorers:, ...) are kept in input
// order and run once (parseSequence). They are cut into delivery steps: a step is any number of set-up
// directives that change the geometry, then one or more deliver: directives, and it ends at the next set-up
// directive, at a save_scorers: directive (which belongs to it) or at the end of the list. Every step that
// delivers records one geometry set-up and one phase element per selected pencil beam. A save_scorers:
// directive closes the current delivery phase. The phases are then cut into batches, the run loop's units
// of work (splitDeliveryInBatches): by primaries (the primary list's memory), or with influence-matrix
// scoring by spots (one scorer buffer per worker thread); phases never share a batch.
//
// The region-hierarchy lines (group:, set_parent:, allowOverlapping:, copy:) are kept apart and run before
// the sequence; they name sets of regions and attach child regions to masters that carry them along.
//
// Every handler either completes its work or reports the error (red, on standard error, naming the line)
// and ends the process with status 1. One global instance: brix::deliveryManager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brix {

class ParsedBlock;
struct Region;

//! One (geometry set-up, pencil beam) entry of a delivery phase (56 bytes; the GPU engine's device program
//! declares the same record as DeliveryPhaseElement_s).
struct DeliveryPhaseElement {
  int32_t igeom = -1;          //!< geometry set-up in which the beam is delivered
  int32_t isource = -1;        //!< index of the pencil beam in brix::penbeams_all
  int32_t iscoring = 0;        //!< not assigned by the delivery manager
  int32_t pad0 = 0;
  uint64_t nprim = 0;          //!< primaries still to place when the element was made
  uint64_t nqueued = 0;        //!< primaries of the element placed in its batch
  int32_t ibatch = -1;         //!< batch holding the element
  int32_t ibuff = -1;          //!< scorer buffer of influence-matrix scoring
  int64_t iprimstart = -1;     //!< index of the element's first primary over the whole delivery
  bool isLastOfPhase = false;  //!< last element of its phase
  uint8_t pad1[7] = {};
};
static_assert(sizeof(DeliveryPhaseElement) == 56);
static_assert(offsetof(DeliveryPhaseElement, nprim) == 16 && offsetof(DeliveryPhaseElement, nqueued) == 24);
static_assert(offsetof(DeliveryPhaseElement, ibatch) == 32 && offsetof(DeliveryPhaseElement, ibuff) == 36);
static_assert(offsetof(DeliveryPhaseElement, iprimstart) == 40 &&
              offsetof(DeliveryPhaseElement, isLastOfPhase) == 48);

//! One delivery phase: its elements and what happens to the plane-crossing scorers at its end.
struct DeliveryPhase {
  std::vector<DeliveryPhaseElement> elements;  //!< in the order they were added
  std::string subfolder;   //!< folder under "score" named by the save_scorers: that closed the phase
  bool lSavePXS = false;   //!< write the plane-crossing scorers at the end of the phase ("pxs")
  bool lResetPXS = false;  //!< reset them after writing ("reset")
};

//! Spots per batch of influence-matrix scoring when GPU devices track.
inline constexpr int kSpotsPerGpuBatch = 1000000;
//! Highest save slot a directive may name (the region manager keeps 101; the last is not offered).
inline constexpr int kMaxDirectiveSlot = 99;

class DeliveryManager {
 public:
  std::vector<std::string> directives;         //!< delivery directive lines, in input order
  std::vector<std::string> hierarchyCommands;  //!< group:, set_parent:, allowOverlapping:, copy: lines
  int32_t currPhase = 0;                       //!< phase of the batch being delivered
  int32_t currLine = 0;                        //!< next directive line to run
  bool lReport = true;                         //!< print the reports and echoes
  std::vector<std::vector<std::string>> groups;       //!< per group: its name, then its member region IDs
  std::vector<std::vector<std::string>> attachments;  //!< per master: its name, then its children's names
  bool lNewPhase = false;                      //!< the step just run ended with save_scorers:
  int32_t istep = 0;                           //!< 0-based index of the delivery step being run
  std::vector<DeliveryPhase> phases;           //!< the delivery phases, in order
  std::vector<bool> batchEndsPhase;            //!< per batch: it is the last batch of a phase
  std::map<int32_t, int32_t> pbBufferIndex;    //!< pencil-beam index -> scorer buffer index
  std::vector<std::vector<DeliveryPhaseElement*>> batches;  //!< per batch, its elements (into phases)

  // ---- lines, sequence and phases ----
  //! Empties the lines, groups, attachments and phases; currPhase = istep = 0. Batch tables stay.
  void reset();
  //! Files one input line: hierarchy lines apart, every other line as a directive.
  void add(const std::string& line);
  //! With no directive line, the default sequence "activate: all " and "deliver:  all "; then
  //! currPhase = istep = 0.
  void init();
  //! Runs the whole sequence once and builds the phases and the geometry set-ups.
  void parseSequence();
  //! Runs one delivery step (from currLine to the end of the step).
  void deliverNextStep();
  void addDeliveryPhase();
  void addPhaseElement(int32_t igeom, int32_t isource, uint64_t nprim);
  //! Recomputes iprimstart and prints the phases report when lReport is set.
  void phasesReport();
  //! iprimstart of every element: the running sum of nqueued over phases and elements in order.
  void updateIprimstart();
  //! "Delivery sequence:" and the numbered directive lines.
  void info();
  void rewindSequence();
  //! The last element of the current phase still has primaries to place.
  bool phaseHasMorePrimaries();
  //! Accepted for the input reader; does nothing.
  void import(ParsedBlock* block, bool verbose);

  // ---- directives ----
  void parse_activate(const std::string& args);
  void parse_deactivate(const std::string& args);
  void parse_restore(const std::string& args);
  void parse_save_regions(const std::string& args);
  void parse_transform(const std::string& args);
  void parse_deliver(const std::string& args);
  void parse_save_scorers(const std::string& args);
  void parse_run_script(const std::string& args);
  void parse_postdelivery_script(const std::string& args);
  //! Stops the run (status 1) after failText when a script of the current directive is no readable regular
  //! file, naming the directive, its line and the path.
  void requireScriptFile(const std::string& script, const std::string& failText) const;

  // ---- region hierarchy ----
  //! Runs the region-hierarchy lines in order; a bad line ends the run.
  void parseRegionHierarchyCommands();
  void parse_group(const std::string& args);
  void parse_set_parent(const std::string& args);
  void parse_allowOverlapping(const std::string& args);
  void parse_copy(const std::string& args);
  //! Rebuilds the parent and child links of every region from the set_parent: lists.
  void masters2children();
  //! Replaces each token naming a group by its members, then drops later repeats (ignoring case).
  void expandGroups(std::vector<std::string>& tokens);
  bool isGroup(const std::string& name);
  std::vector<std::string> getGroupMembers(const std::string& name);
  //! Appends the regions of the group of that name to the list.
  void addGroup(const std::string& name, std::vector<Region*>& list);
  bool hasAttachedRegions(const std::string& name);
  std::vector<std::string> getAttachedRegions(const std::string& name);
  //! The name is a child in some set_parent: list.
  bool isAttached(const std::string& name);

  // ---- batches ----
  //! Cuts the phases into batches of at most that many primaries (or spots with influence-matrix
  //! scoring); a limit below 1 is refused.
  void splitDeliveryInBatches(int64_t maxPrimariesPerBatch);
  int getNumBatches();
  //! currPhase := the phase of the batch; a batch outside [0, number of batches) ends the run.
  void updateCurrPhase(int ibatch);
  //! brix::batchJpbs := the distinct pencil beams of the batch, ascending.
  void updateBatchJPBlist(int ibatch);
  bool lastBatchOfPhase(int ibatch);
  //! Sum of nqueued over every element (0 before the cut).
  uint64_t getTotalNumOfPrimaries();
  //! Writes (and resets when asked) the plane-crossing scorers at the end of the current phase.
  void processEndOfPhase();
};

extern DeliveryManager deliveryManager;  //!< the run's delivery plan

//! True when a sub-folder named in the input stays inside the output directory: not empty, not absolute,
//! no ".." component and no backslash.
bool isSafeSubfolder(const std::string& name);

}  // namespace brix
