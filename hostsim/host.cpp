/*
 * Plays the host side of an effect module. SimulatedHost fills the in-data and callback tables for
 * each command and calls the module's entry point for about, global setup and setdown, parameter
 * setup, render and user-changed-parameter commands. Only one host may exist at a time. Its
 * address sits in a global so the plain C callbacks (suite acquire and release, and parameter add,
 * checkout and checkin) can reach it, and each command's CommandContext is reached through
 * effect_ref. One mutex guards the suite records, violations, registered worlds, spare outputs,
 * kept layer images and the GPU reason. The module's misuse is recorded as violations, not thrown.
 */
#include "hostsim/host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "hostsim/command_context.h"
#include "hostsim/param_values.h"
#include "hostsim/suites/guarded.h"
#include "hostsim/suites/suite_tables.h"

namespace stratova::hostsim {

namespace {

// The constructor claims this slot by compare-exchange and the destructor clears it. The
// callbacks, which get no host pointer, reach the host through it via active().
std::atomic<SimulatedHost*> gActiveHost{nullptr};

// "+name version" or "-name version", as the suite log keeps acquisitions and releases.
std::string suiteLogEntry(char sign, const char* name, int32_t version) {
  // For example, suiteLogEntry('+', "Name", 2) gives "+Name 2".
  std::string entry(1, sign);
  entry += name;
  entry += ' ';
  entry += std::to_string(version);
  return entry;
}

// The clock of commands outside any composition: 600 ticks per second, one frame at 30 fps.
constexpr A_u_long kDefaultTimeScale = 600;
// 20 ticks at 600 per second is 1/30 s.
constexpr A_long kDefaultTimeStep = 20;

SPErr basicAcquire(const char* name, int32_t version, const void** suite) {
  return SimulatedHost::active().acquireSuite(name, version, suite);
}
SPErr basicRelease(const char* name, int32_t version) {
  return SimulatedHost::active().releaseSuite(name, version);
}
SPBoolean basicIsEqual(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}
SPErr basicAllocate(usize size, void** block) {
  // A null destination is reported with the suite-not-found code, the only error code this table
  // returns.
  if (block == nullptr) return kSPSuiteNotFoundError;
  *block = std::malloc(size > 0 ? size : 1);
  // A size of 0 is raised to one byte, so success always yields a non-null block that basicFree
  // can take.
  return *block != nullptr ? kSPNoError : kSPSuiteNotFoundError;
}
SPErr basicFree(void* block) {
  std::free(block);
  return kSPNoError;
}
SPErr basicReallocate(void* block, usize size, void** newBlock) {
  if (newBlock == nullptr) return kSPSuiteNotFoundError;
  // A size of 0 is raised to one byte here too. On failure realloc leaves the old block in place
  // and *newBlock is not touched.
  void* grown = std::realloc(block, size > 0 ? size : 1);
  if (grown == nullptr) return kSPSuiteNotFoundError;
  *newBlock = grown;
  return kSPNoError;
}
SPErr basicUndefined() {
  return kSPSuiteNotFoundError;
}

// Only index -1, meaning append, is accepted. Any other index, a null record or a call outside an
// effect command is refused.
PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  CommandContext* context = CommandContext::from(ref);
  if (context == nullptr || context->effect == nullptr || def == nullptr || index != -1)
    return PF_Err_BAD_CALLBACK_PARAM;
  std::vector<PF_ParamDef>& params = context->effect->params();
  // Fault injection: when the record count reaches refuseParamAt, the configured error is returned
  // and nothing is appended. For example, with refuseParamAt 3 the record that would land at index
  // 3 is refused.
  if (static_cast<int>(params.size()) == context->host.faults().refuseParamAt)
    return context->host.faults().refuseParamError;
  params.push_back(*def);
  return PF_Err_NONE;
}

// Checks a layer parameter out at the command's own time: a check-out at any other time, step or scale is
// refused, as the module has no business asking for another frame.
PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
  CommandContext* context = CommandContext::from(ref);
  if (context == nullptr || context->effect == nullptr || param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  SimulatedHost& host = context->host;
  // All three values must equal what makeInData stored in the context. With the default clock, a
  // checkout at time 40 while the command is at 20 is reported and refused.
  if (what_time != context->currentTime || time_step != context->timeStep ||
      time_scale != context->timeScale) {
    host.reportViolation("parameter " + std::to_string(index) + " checked out at time " +
                         std::to_string(what_time) + ", step " + std::to_string(time_step) + ", scale " +
                         std::to_string(time_scale) + "; the command's time is " +
                         std::to_string(context->currentTime) + ", step " +
                         std::to_string(context->timeStep) + ", scale " + std::to_string(context->timeScale));
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // The injected checkout failure comes only after the time check, so a wrong time is still
  // reported.
  if (host.faults().failCheckout) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  const PF_ParamDef* declared = context->effect->param(index);
  // Index 0 is the effect's own input, so it cannot be checked out like a layer parameter.
  if (declared == nullptr || declared->param_type != PF_Param_LAYER || index == 0)
    return PF_Err_INVALID_INDEX;

  EffectInstance& effect = *context->effect;
  const Layer* chosen = nullptr;
  // MYSELF picks the effect's own layer. NONE, a layer outside a composition, or an identifier the
  // composition does not know leaves chosen null, so no image is found and the record gets an
  // empty layer.
  if (effect.sourceLayer == PF_LayerDefault_MYSELF)
    chosen = &effect.layer();
  else if (effect.sourceLayer != PF_LayerDefault_NONE && effect.layer().comp)
    chosen = effect.layer().comp->layerById(effect.sourceLayer);

  *param = *declared;
  // Cleared so that, when there is no image, the module sees a zeroed layer rather than whatever
  // the declared record held.
  param->u.ld = PF_LayerDef{};
  // Asked for at composition time; layerImage itself subtracts the chosen layer's start when the
  // source has frames.
  std::shared_ptr<const HostImage> image = host.layerImage(chosen, context->downsample, context->compTime);
  if (image) {
    param->u.ld = *image->world();
    // Registered so the pixel-format query can answer for this world; checkinParam, or render's
    // cleanup, unregisters it.
    host.registerWorld(image->world(), pixelFormatOf(image->depth()));
  }
  // The shared_ptr stored here keeps the pixels alive while the module holds the record.
  // checkinParam finds the entry by the record's address.
  context->checkouts.push_back({param, std::move(image)});
  host.countObject(&OutstandingObjects::checkouts, 1);
  return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param) {
  CommandContext* context = CommandContext::from(ref);
  if (context == nullptr || param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  auto& checkouts = context->checkouts;
  const auto found =
      std::find_if(checkouts.begin(), checkouts.end(), [&](const auto& c) { return c.def == param; });
  if (found == checkouts.end()) {
    context->host.reportViolation("a parameter record was checked in that is not checked out");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // Unregistered only when an image was registered, which keeps the world's hand-out count
  // balanced.
  if (found->image) context->host.unregisterWorld(found->image->world());
  checkouts.erase(found);
  context->host.countObject(&OutstandingObjects::checkouts, -1);
  return PF_Err_NONE;
}

// Registers a world for the pixel-format query while it is in the module's hands.
class WorldRegistration {
 public:
  // Pairs the registration with scope. render keeps two of these across the entry call, and the
  // destructor unregisters even if an exception leaves the function.
  WorldRegistration(SimulatedHost& host, const HostImage& image) : host_(host), world_(image.world()) {
    host_.registerWorld(world_, pixelFormatOf(image.depth()));
  }
  ~WorldRegistration() { host_.unregisterWorld(world_); }
  WorldRegistration(const WorldRegistration&) = delete;
  WorldRegistration& operator=(const WorldRegistration&) = delete;

 private:
  SimulatedHost& host_;
  const PF_EffectWorld* world_;
};

}  // namespace

SimulatedHost::SimulatedHost(const std::string& modulePath) : module_(modulePath) {
  SimulatedHost* expected = nullptr;
  // A second host throws and leaves the slot untouched. The destructor, which clears the slot,
  // does not run for a constructor that threw.
  if (!gActiveHost.compare_exchange_strong(expected, this))
    throw std::logic_error("only one simulated host may exist at a time");
  // Only acquire and release go through guarded<>; the other entries are the plain functions.
  basicSuite_.AcquireSuite = guarded<basicAcquire>;
  basicSuite_.ReleaseSuite = guarded<basicRelease>;
  basicSuite_.IsEqual = basicIsEqual;
  basicSuite_.AllocateBlock = basicAllocate;
  basicSuite_.FreeBlock = basicFree;
  basicSuite_.ReallocateBlock = basicReallocate;
  basicSuite_.Undefined = basicUndefined;
  setRenderThreads(0);
}

GpuChoice SimulatedHost::offeredGpuChoice() {
  // Off returns before probing the address space, so no reason is recorded.
  if (gpuChoice_ == GpuChoice::Off) return GpuChoice::Off;
  std::string shortfall = gpuDriverRoomShortfall();
  if (shortfall.empty()) return gpuChoice_;
  const std::lock_guard lock(mutex_);
  // The reason is kept so render can report it as why a CPU-cast frame was not cast on the GPU.
  gpuWithheld_ = std::move(shortfall);
  return GpuChoice::Off;
}

std::string SimulatedHost::gpuWithheld() const {
  const std::lock_guard lock(mutex_);
  return gpuWithheld_;
}

void SimulatedHost::setRenderThreads(int count) {
  // The old pool is destroyed before the new one is made, so two pools never exist at once.
  threads_.reset();
  threads_ = std::make_unique<RenderThreads>(count);
}

SimulatedHost::~SimulatedHost() {
  gActiveHost.store(nullptr);
}

SimulatedHost& SimulatedHost::active() {
  SimulatedHost* host = gActiveHost.load();
  if (host == nullptr) throw std::logic_error("no simulated host is active");
  return *host;
}

PF_InData SimulatedHost::makeInData(EffectInstance* effect, CommandContext* context,
                                    const RenderRequest& request) {
  PF_InData in{};
  in.inter.add_param = guarded<addParam>;
  in.inter.checkout_param = guarded<checkoutParam>;
  in.inter.checkin_param = guarded<checkinParam>;
  // CommandContext::from turns this reference back into the context inside the callbacks. Without
  // a context it is null and every callback refuses.
  in.effect_ref = context ? context->ref() : nullptr;
  in.version = {13, 28};
  in.appl_id = applId_;
  // Counts the records the effect holds so far, including index 0. It is zero for commands with no
  // effect.
  in.num_params = effect ? static_cast<A_long>(effect->params().size()) : 0;
  in.quality = 1;  // high
  // The composition's clock: its frame rate gives the ticks per second and per frame.
  const Composition* comp = effect ? effect->layer().comp : nullptr;
  in.time_scale = comp ? comp->timeScale() : kDefaultTimeScale;
  in.time_step = comp ? comp->timeStep() : kDefaultTimeStep;
  in.local_time_step = in.time_step;
  // The command's time is the effect layer's own time: composition time less the layer's start.
  const double layerStart = effect ? effect->layer().startTime : 0.0;
  // A time the host's 32-bit value cannot hold is refused, not wrapped round to another time.
  const double ticks = std::round((request.timeSeconds - layerStart) * in.time_scale);
  // Written as a negation so that a NaN, for which every comparison is false, is refused as well.
  if (!(std::fabs(ticks) <= std::numeric_limits<A_long>::max()))
    throw std::out_of_range("layer time " + std::to_string(request.timeSeconds - layerStart) +
                            " s is beyond the host's time value at " + std::to_string(in.time_scale) +
                            " ticks per second");
  in.current_time = static_cast<A_long>(ticks);
  if (context) {
    // The context keeps the same clock so checkoutParam can compare against it, and keeps compTime
    // for layer images.
    context->currentTime = in.current_time;
    context->timeStep = in.time_step;
    context->timeScale = in.time_scale;
    context->compTime = request.timeSeconds;
  }
  // A downsample below 1 counts as 1. A factor n becomes the ratio 1/n on both axes.
  const A_u_long n = static_cast<A_u_long>(std::max(request.downsample, 1));
  in.downsample_x = {1, n};
  in.downsample_y = {1, n};
  in.pixel_aspect_ratio = {1, 1};
  in.pica_basicP = &basicSuite_;
  return in;
}

PF_Err SimulatedHost::sendCommand(PF_Cmd cmd, EffectInstance* effect, void* extra) {
  CommandContext context(*this, effect, 1);
  PF_InData in = makeInData(effect, &context, {});
  PF_OutData out{};
  // The out data is discarded; only the module's error comes back.
  return module_.entry()(cmd, &in, &out, nullptr, nullptr, extra);
}

PF_Err SimulatedHost::about(std::string& message) {
  CommandContext context(*this, nullptr, 1);
  PF_InData in = makeInData(nullptr, &context, {});
  PF_OutData out{};
  const PF_Err err = module_.entry()(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr);
  // The terminator at the last index is written before the copy, so a message the module left
  // unterminated cannot run the copy past the array.
  out.return_msg[PF_MAX_EFFECT_MSG_LEN] = '\0';
  message = out.return_msg;
  return err;
}

GlobalSetupResult SimulatedHost::globalSetup() {
  CommandContext context(*this, nullptr, 1);
  PF_InData in = makeInData(nullptr, &context, {});
  PF_OutData out{};
  GlobalSetupResult result;
  result.err = module_.entry()(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr);
  result.version = out.my_version;
  result.outFlags = out.out_flags;
  result.outFlags2 = out.out_flags2;
  return result;
}

PF_Err SimulatedHost::globalSetdown() {
  return sendCommand(PF_Cmd_GLOBAL_SETDOWN);
}

EffectInstance& SimulatedHost::applyEffect(Layer& layer, PF_Err* paramsSetupError) {
  // The effect is on the layer before its setup runs, so it stays there even when setup fails. The
  // reference stays valid as the vector grows because each effect lives behind a unique_ptr.
  layer.effects.push_back(std::make_unique<EffectInstance>(layer));
  EffectInstance& effect = *layer.effects.back();
  CommandContext context(*this, &effect, 1);
  PF_InData in = makeInData(&effect, &context, {});
  PF_OutData out{};
  const PF_Err err = module_.entry()(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr);
  // A setup that succeeded but left the parameters inconsistent fails as the real host would refuse it:
  // with an error and the reason among the violations, never with parameters the host cannot trust.
  const std::string problem = err == PF_Err_NONE ? effect.declarationProblem(out.num_params) : "";
  if (!problem.empty()) reportViolation("parameter setup: " + problem);
  if (paramsSetupError) *paramsSetupError = problem.empty() ? err : PF_Err_INTERNAL_STRUCT_DAMAGED;
  return effect;
}

RenderResult SimulatedHost::render(EffectInstance& effect, const RenderRequest& request) {
  const int32_t n = std::max(request.downsample, 1);
  CommandContext context(*this, &effect, n);
  PF_InData in = makeInData(&effect, &context, request);
  const Layer& layer = effect.layer();

  // The effect's input: its layer's pixels at this resolution (a composition-sized transparent image for a
  // layer without pixels); the output has the input's size.
  std::shared_ptr<const HostImage> input = layerImage(&layer, n, request.timeSeconds);
  // A layer with no source pixels gets a transparent image of the composition's size, or 0 by 0
  // without a composition.
  if (!input) {
    const int32_t w = layer.comp ? layer.comp->item.width : 0, h = layer.comp ? layer.comp->item.height : 0;
    input = std::make_shared<const HostImage>(
        HostImage::fromSource(SourcePixels::transparent(w, h), project_.depth, n));
  }
  RenderResult result;
  // A recycled spare of the same size and depth may be reused, so the module must write every
  // pixel.
  result.output = takeOutput(input->width(), input->height(), project_.depth);

  // Index 0 must exist, since its layer is replaced with the input world before the call.
  std::vector<PF_ParamDef> params = evaluatedParams(effect, request.timeSeconds);
  params[0].u.ld = *input->world();
  std::vector<PF_ParamDef*> pointers;
  // params is not resized after this point, so these pointers stay valid for the call.
  for (PF_ParamDef& p : params) pointers.push_back(&p);

  const WorldRegistration inputWorld(*this, *input);
  const WorldRegistration outputWorld(*this, result.output);
  PF_OutData out{};
  const auto start = std::chrono::steady_clock::now();
  result.err = module_.entry()(PF_Cmd_RENDER, &in, &out, pointers.data(), result.output.world(), nullptr);
  result.moduleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.caster = context.caster;
  result.whyNotGpu = context.whyNotGpu;
  // When the GPU was withheld for lack of address space, a CPU frame reports that reason instead
  // of the module's own.
  if (const std::string withheld = gpuWithheld(); result.caster == FrameCaster::Cpu && !withheld.empty())
    result.whyNotGpu = withheld;
  // The context dies with this function, so checkouts left open are unregistered here before they
  // are reported.
  for (const auto& c : context.checkouts)
    if (c.image) unregisterWorld(c.image->world());
  if (!context.checkouts.empty()) reportViolation("the render left a parameter checked out");
  // Both checks rely on padding the image keeps around its pixels. Damaged output padding means a
  // row overrun; damaged input padding means the module wrote into its input.
  if (!result.output.paddingIntact()) reportViolation("the render wrote past the end of an output row");
  if (!input->paddingIntact()) reportViolation("the render wrote into its input image");
  return result;
}

HostImage SimulatedHost::takeOutput(int32_t width, int32_t height, BitDepth depth) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A linear scan takes the first spare matching width, height and depth, and removes it from
    // the pool.
    for (auto spare = spareOutputs_.begin(); spare != spareOutputs_.end(); ++spare)
      if (spare->width() == width && spare->height() == height && spare->depth() == depth) {
        HostImage image = std::move(*spare);
        spareOutputs_.erase(spare);
        return image;
      }
  }
  // The module writes every pixel of its output, as it must for a recycled one, so a new one is not zeroed.
  return HostImage::forOverwrite(width, height, depth);
}

void SimulatedHost::recycle(HostImage&& output) {
  // An output with no pixels, or with damaged padding, is dropped instead of being kept for reuse.
  if (output.world()->data == nullptr || !output.paddingIntact()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  spareOutputs_.push_back(std::move(output));
}

void SimulatedHost::keepLayerImages(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keepLayerImages_ = keep;
  // Turning keeping off also drops every image kept so far.
  if (!keep) keptImages_.clear();
}

namespace {
// A footage image as a layer shows it: the image itself at full resolution, a copy of every n-th pixel
// below it. An image decoded at another depth than the project's is converted through its pixel values.
std::shared_ptr<const HostImage> layerImageOf(const std::shared_ptr<const HostImage>& footage, BitDepth depth,
                                              int32_t downsample) {
  // A depth conversion goes through source pixel values, and fromSource also applies the
  // downsampling.
  if (footage->depth() != depth)
    return std::make_shared<const HostImage>(HostImage::fromSource(footage->toSource(), depth, downsample));
  // At full resolution and the same depth, the footage image itself is shared, with no copy.
  if (downsample <= 1) return footage;
  return std::make_shared<const HostImage>(footage->downsampled(downsample));
}
}  // namespace

std::shared_ptr<const HostImage> SimulatedHost::layerImage(const Layer* layer, int32_t downsample,
                                                           double compTime) {
  if (layer == nullptr || layer->source == nullptr) return nullptr;
  const Item& item = *layer->source;
  if (item.frames) {
    // Frames are asked for at layer time; a missing frame gives no layer image.
    const std::shared_ptr<const HostImage> frame = item.frames(compTime - layer->startTime);
    return frame ? layerImageOf(frame, project_.depth, downsample) : nullptr;
  }
  // Fast path: the item's own image is returned with no copy and no cache lookup.
  if (item.image && item.image->depth() == project_.depth && downsample <= 1) return item.image;
  // Keyed by the pixels' address plus size, depth and downsample, so items that share an image
  // share a cached entry.
  const LayerImageKey key{item.image ? static_cast<const void*>(item.image.get()) : item.pixels.argb.data(),
                          item.width, item.height, project_.depth, downsample};
  std::unique_lock<std::mutex> lock(mutex_);
  if (keepLayerImages_) {
    const auto kept = keptImages_.find(key);
    if (kept != keptImages_.end()) return kept->second;
  }
  const bool keep = keepLayerImages_;
  // The lock is released while the image is built. Two threads may build the same key, and
  // try_emplace keeps whichever image arrived first and returns that one to both.
  lock.unlock();
  auto image =
      item.image
          ? layerImageOf(item.image, project_.depth, downsample)
          : std::make_shared<const HostImage>(HostImage::fromSource(item.pixels, project_.depth, downsample));
  // keep was read under the lock; if keeping was off then, the image is returned without being
  // cached.
  if (!keep) return image;
  lock.lock();
  return keptImages_.try_emplace(key, std::move(image)).first->second;
}

PF_Err SimulatedHost::clickButton(EffectInstance& effect, int paramIndex) {
  PF_UserChangedParamExtra extra{paramIndex};
  return sendCommand(PF_Cmd_USER_CHANGED_PARAM, &effect, &extra);
}

void SimulatedHost::withCommandInData(EffectInstance& effect, const RenderRequest& request,
                                      const std::function<void(PF_InData*)>& fn) {
  CommandContext context(*this, &effect, std::max(request.downsample, 1));
  PF_InData in = makeInData(&effect, &context, request);
  fn(&in);
}

// Hands out exactly the suites and versions this host publishes; asking for any other version is a fault
// of the module's (the real host would refuse it, and the module would go on without the suite).
SPErr SimulatedHost::acquireSuite(const char* name, int32_t version, const void** suite) {
  if (suite == nullptr || name == nullptr) {
    reportViolation("a suite was acquired without a name or a place for the suite");
    return kSPSuiteNotFoundError;
  }
  *suite = nullptr;
  // A suite configured as missing is refused quietly, without a violation, as a host that lacks it
  // would answer.
  if (faults_.missingSuites.count(name)) return kSPSuiteNotFoundError;
  const void* table = findSuite(name, version);
  if (table == nullptr) {
    reportViolation(std::string("\"") + name + "\" was asked for at version " + std::to_string(version) +
                    ", which the host does not provide");
    return kSPSuiteNotFoundError;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // acquired_ counts every acquisition by name across versions and never decreases. heldSuites_
  // counts those still held per name and version.
  ++acquired_[name];
  ++heldSuites_[{name, version}];
  suiteLog_.push_back(suiteLogEntry('+', name, version));
  *suite = table;
  return kSPNoError;
}

SPErr SimulatedHost::releaseSuite(const char* name, int32_t version) {
  if (name == nullptr) {
    reportViolation("a suite was released without a name");
    return kSPSuiteNotFoundError;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A release must name the same version that was acquired.
  auto held = heldSuites_.find({name, version});
  if (held == heldSuites_.end() || held->second == 0) {
    // Unlocked first because reportViolation takes the same mutex, which is not recursive.
    lock.unlock();
    reportViolation(std::string("\"") + name + "\" version " + std::to_string(version) +
                    " was released but is not acquired");
    return kSPSuiteNotFoundError;
  }
  --held->second;
  suiteLog_.push_back(suiteLogEntry('-', name, version));
  return kSPNoError;
}

void SimulatedHost::reportViolation(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  violations_.push_back(what);
}

std::vector<std::string> SimulatedHost::violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

void SimulatedHost::clearViolations() {
  std::lock_guard<std::mutex> lock(mutex_);
  violations_.clear();
}

// Worlds are known by their pixels: the module may ask about its own copy of a record the host handed out.
void SimulatedHost::registerWorld(const PF_EffectWorld* world, PF_PixelFormat format) {
  // A world without pixels is not tracked, since pixels are the key.
  if (world->data == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Repeated registrations of the same pixels count up, and the latest format wins.
  KnownWorld& known = worlds_.try_emplace(world->data, KnownWorld{format, 0}).first->second;
  known.format = format;
  ++known.handedOut;
}

void SimulatedHost::unregisterWorld(const PF_EffectWorld* world) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = worlds_.find(world->data);
  // The entry goes only when its count drops to zero. An unknown world is ignored.
  if (found != worlds_.end() && --found->second.handedOut <= 0) worlds_.erase(found);
}

bool SimulatedHost::worldFormat(const PF_EffectWorld* world, PF_PixelFormat& format) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = worlds_.find(world->data);
  if (found == worlds_.end()) return false;
  format = found->second.format;
  return true;
}

AEGP_PluginID SimulatedHost::registerPlugin(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  registeredNames_.push_back(name);
  // Every registration returns the same identifier; the names accumulate in order.
  issuedPluginId_ = 0x5A17;
  return issuedPluginId_;
}

// The pointer to member picks which counter changes, for example &OutstandingObjects::checkouts.
void SimulatedHost::countObject(int OutstandingObjects::*field, int delta) {
  std::lock_guard<std::mutex> lock(mutex_);
  outstanding_.*field += delta;
}

OutstandingObjects SimulatedHost::outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  OutstandingObjects result = outstanding_;
  // The suite count is derived from the held-suite table on each call rather than stored.
  for (const auto& [key, count] : heldSuites_) result.suites += count;
  return result;
}

std::vector<std::string> SimulatedHost::suiteLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suiteLog_;
}

void SimulatedHost::clearSuiteLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  suiteLog_.clear();
}

int SimulatedHost::acquireCount(const std::string& suiteName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = acquired_.find(suiteName);
  return found == acquired_.end() ? 0 : found->second;
}

void SimulatedHost::recordUndo(std::function<void()> revert) {
  // While a group is open, reverts join it. Outside any group, each revert becomes its own unnamed
  // undo step.
  if (openUndoDepth_ > 0) {
    openGroup_.reverts.push_back(std::move(revert));
  } else {
    undoHistory_.push_back({"", {std::move(revert)}});
  }
}

void SimulatedHost::startUndoGroup(const std::string& name) {
  // Groups nest: only the outermost start sets the name and empties the open group, and inner
  // names are ignored.
  if (openUndoDepth_++ == 0) openGroup_ = {name, {}};
}

void SimulatedHost::endUndoGroup() {
  // An end without a matching start is ignored.
  if (openUndoDepth_ == 0) return;
  // Closing the outermost group adds it to the history, even when it holds no reverts.
  if (--openUndoDepth_ == 0) undoHistory_.push_back(std::move(openGroup_));
}

bool SimulatedHost::undo() {
  if (undoHistory_.empty()) return false;
  UndoGroupRecord group = std::move(undoHistory_.back());
  undoHistory_.pop_back();
  // Reverts run in reverse order of recording, so later changes are undone first.
  for (auto it = group.reverts.rbegin(); it != group.reverts.rend(); ++it) (*it)();
  return true;
}

}  // namespace stratova::hostsim
