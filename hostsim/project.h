// The simulated host's project: items (footage, solids, compositions), compositions with a stacking
// order of layers, cameras, the effects applied to layers, and the undo history.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostmath/keyframes.h"
#include "hostsim/host_image.h"
#include "sdk/suites.h"

namespace stratova::hostsim {

class EffectInstance;
struct Composition;

enum class ItemKind { Footage, Solid, Composition };

struct Item {
  ItemKind kind = ItemKind::Footage;
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  A_Ratio pixelAspect{1, 1};
  SourcePixels pixels;  // footage and solids as floats; empty for compositions and for `image` footage
  // Footage decoded into the host's own pixels, in the project's depth at full resolution (image files):
  // layers at full resolution show this very image, without a copy.
  std::shared_ptr<const HostImage> image;
  // Numbered footage: the image the item shows at a layer time (seconds), in the project's depth at full
  // resolution, or null when there is none then. `image` holds one frame of the same size, the size the
  // item reports.
  std::function<std::shared_ptr<const HostImage>(double layerTime)> frames;
};

enum class LayerKind { Footage, Solid, Null, Camera };

using Vec3d = std::array<double, 3>;

// A layer's own transform: position in composition pixels, rotations in degrees, scale in percent. Each
// property holds its value, or varies with time when its track has keyframes.
struct LayerTransform {
  Vec3d position{0, 0, 0};
  Vec3d rotation{0, 0, 0};  // x, y, z
  Vec3d scale{100, 100, 100};
  hostmath::Track<Vec3d> positionKeys, rotationKeys, scaleKeys;

  // The still values at composition time `time`.
  LayerTransform at(double time) const;
};

// A camera: either aimed from a position at a point of interest, or given by its layer-to-world matrix.
struct CameraSettings {
  double zoom = 0;
  hostmath::Track<double> zoomKeys;
  std::optional<double> zoomExpressionValue;  // what an expression on the zoom evaluates to
  Vec3d pointOfInterest{0, 0, 0};
  hostmath::Track<Vec3d> pointOfInterestKeys;
  std::optional<A_Matrix4> matrix;

  double zoomAt(double time) const { return zoomKeys.at(time, zoom); }
};

struct Layer {
  AEGP_LayerIDVal id = 0;
  std::string name;
  LayerKind kind = LayerKind::Footage;
  Composition* comp = nullptr;
  Item* source = nullptr;  // footage and solids
  bool videoActive = true;
  bool is3D = false;
  double startTime = 0;  // seconds: composition time = layer time + startTime
  // The composition times (seconds) between which the layer is present: from inPoint, up to outPoint.
  double inPoint = -1e300;
  double outPoint = 1e300;
  LayerTransform transform;
  CameraSettings camera;
  Layer* parent = nullptr;
  std::vector<std::unique_ptr<EffectInstance>> effects;
};

struct Composition {
  Item item;                                   // the composition's project item: its size
  std::vector<std::unique_ptr<Layer>> layers;  // index 0 is the top of the stack
  // The camera the host reports for effects: this layer when set, otherwise the active camera at the time.
  AEGP_LayerIDVal effectCameraId = 0;
  // Frames per second as a ratio (30000/1001 for 29.97) and the length in seconds.
  A_Ratio frameRate{30, 1};
  double duration = 10.0;
  // The number the composition's first frame is shown with (1001, say): composition time 0 is that frame.
  long startFrame = 0;

  // The host's clock for this composition (timeScaleOf and timeStepOf its frame rate).
  A_u_long timeScale() const;
  A_long timeStep() const;
  // The composition time (seconds) at which frame `frame`, in the composition's numbering, starts.
  double frameTime(long frame) const;

  Layer* layerById(AEGP_LayerIDVal id) const;
  Layer* layerByName(const std::string& name) const;  // the topmost of that name
  // The topmost camera layer whose video is on and which is present at composition time `time`, or null.
  Layer* activeCamera(double time) const;
};

// The host's clock at a frame rate: timeScale ticks per second and timeStep ticks per frame, chosen so that
// every frame starts on a whole tick (600 and 20 at 30 fps; 30000 and 1001 at 29.97).
A_u_long timeScaleOf(A_Ratio frameRate);
A_long timeStepOf(A_Ratio frameRate);
// The last frame after time 0 whose start the host's time value (32-bit ticks, signed) can hold at a frame
// rate (2 145 338 at 29.97, 107 374 182 at 30).
long lastFrameInTimeRange(A_Ratio frameRate);

class Project {
 public:
  Project();
  ~Project();
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  Item& addFootage(std::string name, SourcePixels pixels, A_Ratio pixelAspect = {1, 1});
  Item& addFootage(std::string name, std::shared_ptr<const HostImage> image, A_Ratio pixelAspect = {1, 1});
  Composition& addComposition(std::string name, int32_t width, int32_t height);

  // New layers go on top of the stack, as the host adds them.
  Layer& addFootageLayer(Composition& comp, Item& item, std::string name = "");
  Layer& addSolidLayer(Composition& comp, int32_t width, int32_t height, std::array<float, 4> argb,
                       std::string name);
  Layer& addNullLayer(Composition& comp, std::string name);
  // A camera at `position` aimed at `pointOfInterest`.
  Layer& addCameraLayer(Composition& comp, std::string name, Vec3d position, Vec3d pointOfInterest,
                        double zoom);
  // A camera given by its layer-to-world matrix (rows: x axis, y axis, z axis, position).
  Layer& addCameraLayer(Composition& comp, std::string name, const A_Matrix4& matrix, double zoom);
  void removeLayer(Layer& layer);
  // Removes every composition and item, with their layers and effects.
  void clear();

  // The layer's layer-to-world transform at composition time `time` (seconds), its parent's included.
  A_Matrix4 layerToWorld(const Layer& layer, double time = 0) const;

  BitDepth depth = BitDepth::Eight;

 private:
  Layer& insertLayer(Composition& comp, std::unique_ptr<Layer> layer);

  std::vector<std::unique_ptr<Item>> items_;
  std::vector<std::unique_ptr<Composition>> comps_;
  AEGP_LayerIDVal nextLayerId_ = 1;
};

// The camera rows the host derives from a position and a point of interest: z towards the point,
// x = normalize((0, 1, 0) x z) (or (1, 0, 0) when degenerate), y = z x x.
A_Matrix4 aimedCameraMatrix(Vec3d position, Vec3d pointOfInterest);

}  // namespace stratova::hostsim
