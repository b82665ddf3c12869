// The simulated host: a project, a loaded effect module, and the commands, callbacks and suites through
// which the application drives an effect. Tests, benchmarks and the command-line renderer all use it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hostsim/effect_instance.h"
#include "hostsim/gpu_choice.h"
#include "hostsim/host_image.h"
#include "hostsim/module_loader.h"
#include "hostsim/project.h"
#include "hostsim/render_threads.h"

namespace stratova::hostsim {

// Switches that make the host misbehave on purpose, for tests.
struct HostFaults {
  std::set<std::string> missingSuites;  // suite names the basic suite does not hand out
  int refuseParamAt = -1;               // the add-parameter call for this index fails ...
  PF_Err refuseParamError = PF_Err_INTERNAL_STRUCT_DAMAGED;  // ... with this error
  bool failCheckout = false;
  bool noEffectLayer = false;         // AEGP_GetEffectLayer gives no layer
  bool noEffectCamera = false;        // AEGP_GetEffectCamera reports no camera
  bool noParentComp = false;          // AEGP_GetLayerParentComp gives no composition
  bool noEffectRef = false;           // AEGP_GetNewEffectForEffect gives no reference
  bool noNullCreation = false;        // AEGP_CreateNullInComp creates nothing
  std::set<int> refuseEffectStreams;  // effect parameter streams that cannot be opened
  // When not PF_Err_NONE, iterate_generic runs the first half of its iterations and returns this error, as
  // the application's does when the user interrupts a render.
  PF_Err iterateError = PF_Err_NONE;
};

struct RenderRequest {
  double timeSeconds = 0;  // composition time
  int32_t downsample = 1;  // 1 full resolution, 2 half, ...
};

struct RenderResult {
  PF_Err err = PF_Err_NONE;
  HostImage output;
  double moduleSeconds = 0;  // the time spent in the module's entry point for this render
  // Where the module says it cast the frame, and for a frame cast on the CPU why not on the GPU.
  FrameCaster caster = FrameCaster::Unreported;
  std::string whyNotGpu;
};

struct GlobalSetupResult {
  PF_Err err = PF_Err_NONE;
  A_u_long version = 0;
  A_long outFlags = 0;
  A_long outFlags2 = 0;
};

// What the module has obtained and not yet given back; all zero after well-behaved commands.
struct OutstandingObjects {
  int suites = 0;
  int checkouts = 0;
  int streams = 0;
  int streamValues = 0;
  int effectRefs = 0;
  bool operator==(const OutstandingObjects&) const = default;
};

struct UndoGroupRecord {
  std::string name;
  std::vector<std::function<void()>> reverts;
};

class SimulatedHost {
 public:
  // Loads the module. Only one host exists at a time in a process: its suites find it as the active host.
  explicit SimulatedHost(const std::string& modulePath = defaultModulePath());
  ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  static SimulatedHost& active();

  Project& project() { return project_; }
  // The threads the generic iteration service runs on (default: one per CPU the process may run on).
  void setRenderThreads(int count);
  int renderThreadCount() const { return threads_->count(); }
  RenderThreads& renderThreads() { return *threads_; }
  HostFaults& faults() { return faults_; }
  // Which GPU devices the module may use, told through the host's own GPU choice suite.
  void setGpuChoice(GpuChoice choice) { gpuChoice_ = choice; }
  GpuChoice gpuChoice() const { return gpuChoice_; }
  // What the suite tells the module when it asks: the choice, or Off where the GPU driver cannot be started
  // in this process (gpuDriverRoomShortfall); the reason is then kept, and a frame cast on the CPU is
  // reported with it.
  GpuChoice offeredGpuChoice();
  std::string gpuWithheld() const;
  void setApplication(A_long applId) { applId_ = applId; }
  bool isPremiere() const { return applId_ == PF_APPL_ID_PREMIERE; }

  // What the module did that the real host would not forgive, and project errors the host would report
  // (an expression it cannot evaluate): empty after well-behaved commands on a sound project.
  std::vector<std::string> violations() const;
  void clearViolations();

  // Commands, in the host's order.
  PF_Err sendCommand(PF_Cmd cmd, EffectInstance* effect = nullptr, void* extra = nullptr);
  PF_Err about(std::string& message);
  GlobalSetupResult globalSetup();
  PF_Err globalSetdown();
  // Applies the effect to a layer: makes the instance and has the module declare its parameters. A setup
  // that succeeds with inconsistent parameters (EffectInstance::declarationProblem) gives
  // PF_Err_INTERNAL_STRUCT_DAMAGED, with the reason among the violations.
  EffectInstance& applyEffect(Layer& layer, PF_Err* paramsSetupError = nullptr);
  // Throws ExpressionError when a parameter's enabled expression cannot be evaluated at that time.
  RenderResult render(EffectInstance& effect, const RenderRequest& request = {});
  // Gives a rendered output back for a later render of the same size and depth to fill: the module
  // overwrites every pixel, so a recycled output is neither cleared nor touched again by the host.
  void recycle(HostImage&& output);
  // When on, the images made from footage for a render (the effect's input, checked-out layers) are kept
  // and handed to later renders at the same depth and resolution instead of being converted again; only
  // for projects whose footage pixels no longer change. Off by default.
  void keepLayerImages(bool keep);
  PF_Err clickButton(EffectInstance& effect, int paramIndex);
  // Calls fn with the PF_InData a render command of this effect would carry (for calling module functions
  // directly, as that command would).
  void withCommandInData(EffectInstance& effect, const RenderRequest& request,
                         const std::function<void(PF_InData*)>& fn);

  // Undo of the most recent undo group (or single action outside a group). False when there is none.
  bool undo();
  const std::vector<UndoGroupRecord>& undoHistory() const { return undoHistory_; }
  int openUndoGroups() const { return openUndoDepth_; }

  OutstandingObjects outstanding() const;
  int acquireCount(const std::string& suiteName) const;
  // Every acquisition ("+name version") and release ("-name version") of a suite so far, in order.
  std::vector<std::string> suiteLog() const;
  void clearSuiteLog();
  AEGP_PluginID issuedPluginId() const { return issuedPluginId_; }
  const std::vector<std::string>& registeredNames() const { return registeredNames_; }

  // --- Called by the suites and callbacks -------------------------------------------------------------
  SPBasicSuite* basicSuite() { return &basicSuite_; }
  SPErr acquireSuite(const char* name, int32_t version, const void** suite);
  SPErr releaseSuite(const char* name, int32_t version);
  // The image a layer shows at composition time `compTime` at this resolution in the project's depth, or
  // none (nulls and cameras have no pixels).
  std::shared_ptr<const HostImage> layerImage(const Layer* layer, int32_t downsample, double compTime);
  void registerWorld(const PF_EffectWorld* world, PF_PixelFormat format);
  void unregisterWorld(const PF_EffectWorld* world);
  bool worldFormat(const PF_EffectWorld* world, PF_PixelFormat& format) const;
  AEGP_PluginID registerPlugin(const std::string& name);
  void countObject(int OutstandingObjects::*field, int delta);
  void reportViolation(const std::string& what);
  // Records how to revert a change into the open undo group (or as a group of its own).
  void recordUndo(std::function<void()> revert);
  void startUndoGroup(const std::string& name);
  void endUndoGroup();

 private:
  PF_InData makeInData(EffectInstance* effect, class CommandContext* context, const RenderRequest& request);
  HostImage takeOutput(int32_t width, int32_t height, BitDepth depth);

  LoadedModule module_;
  Project project_;
  HostFaults faults_;
  GpuChoice gpuChoice_ = GpuChoice::HardwareOnly;
  std::string gpuWithheld_;  // guarded by mutex_
  A_long applId_ = PF_APPL_ID_AE;
  SPBasicSuite basicSuite_{};
  std::unique_ptr<RenderThreads> threads_;

  mutable std::mutex mutex_;  // guards everything below: renders may run on several threads
  std::map<std::string, int> acquired_;
  std::vector<std::string> suiteLog_;
  std::map<std::pair<std::string, int32_t>, int> heldSuites_;
  struct KnownWorld {
    PF_PixelFormat format;
    int handedOut;  // a kept image may be in several commands' hands at once
  };
  std::map<const void*, KnownWorld> worlds_;  // by pixel buffer
  std::vector<HostImage> spareOutputs_;
  bool keepLayerImages_ = false;
  struct LayerImageKey {
    const void* pixels;
    int32_t width, height;
    BitDepth depth;
    int32_t downsample;
    auto operator<=>(const LayerImageKey&) const = default;
  };
  std::map<LayerImageKey, std::shared_ptr<const HostImage>> keptImages_;
  OutstandingObjects outstanding_;
  std::vector<std::string> violations_;
  AEGP_PluginID issuedPluginId_ = 0;
  std::vector<std::string> registeredNames_;
  std::vector<UndoGroupRecord> undoHistory_;
  UndoGroupRecord openGroup_;
  int openUndoDepth_ = 0;
};

}  // namespace stratova::hostsim
