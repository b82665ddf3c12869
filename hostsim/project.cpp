/*
 * Builds and queries the simulated project. Items and compositions are owned through unique_ptr,
 * so references handed out stay valid as the vectors grow. Layers get ids from one project-wide
 * counter and go on top of their composition's stack. A layer's world matrix composes its own
 * transform at a time, or a camera's matrix, with its parent's world matrix using row vectors. The
 * frame-clock functions convert the frame rate and defer to hostmath.
 */
#include "hostsim/project.h"

#include <algorithm>
#include <cmath>

#include "hostmath/camera_rows.h"
#include "hostmath/clock.h"
#include "hostsim/effect_instance.h"

namespace stratova::hostsim {

namespace {

A_Matrix4 identityMatrix() {
  A_Matrix4 m{};
  for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
  return m;
}

// Row-vector product: a then b.
A_Matrix4 multiply(const A_Matrix4& a, const A_Matrix4& b) {
  A_Matrix4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.mat[i][j] += a.mat[i][k] * b.mat[k][j];
  return r;
}

// Scale, then rotate (x, then y, then z), then move: a layer's own transform in row-vector form.
A_Matrix4 transformMatrix(const LayerTransform& t) {
  A_Matrix4 s = identityMatrix();
  for (int i = 0; i < 3; ++i) s.mat[i][i] = t.scale[i] / 100.0;
  // Degrees to radians: acos(-1) is pi.
  const double k = std::acos(-1.0) / 180.0;
  auto rotation = [&](int axis, double degrees) {
    A_Matrix4 r = identityMatrix();
    const double c = std::cos(degrees * k), sn = std::sin(degrees * k);
    // a and b are the two other axes in cyclic order (x: y,z; y: z,x; z: x,y). With row vectors,
    // 90 degrees about z takes (1,0,0) to (0,1,0).
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    r.mat[a][a] = c;
    r.mat[a][b] = sn;
    r.mat[b][a] = -sn;
    r.mat[b][b] = c;
    return r;
  };
  A_Matrix4 m = multiply(s, rotation(0, t.rotation[0]));
  m = multiply(m, rotation(1, t.rotation[1]));
  m = multiply(m, rotation(2, t.rotation[2]));
  // Translation sits in the bottom row, so scale and rotation do not act on it.
  for (int i = 0; i < 3; ++i) m.mat[3][i] = t.position[i];
  return m;
}

}  // namespace

A_Matrix4 aimedCameraMatrix(Vec3d position, Vec3d pointOfInterest) {
  const hostmath::CameraRows rows = hostmath::aimedCameraRows(position, pointOfInterest);
  A_Matrix4 m{};
  // The four rows are x axis, y axis, z axis and position. The last column stays 0 except for the
  // final 1, which gives an affine row-vector matrix.
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) m.mat[r][i] = rows[r][i];
  m.mat[3][3] = 1.0;
  return m;
}

// Linear scan; null when no layer has that id.
Layer* Composition::layerById(AEGP_LayerIDVal id) const {
  for (const auto& layer : layers)
    if (layer->id == id) return layer.get();
  return nullptr;
}

namespace {
hostmath::FrameRate rateOf(A_Ratio frameRate) {
  return {frameRate.num, frameRate.den};
}
}  // namespace

A_u_long timeScaleOf(A_Ratio frameRate) {
  return hostmath::timeScaleOf(rateOf(frameRate));
}

A_long timeStepOf(A_Ratio frameRate) {
  return hostmath::timeStepOf(rateOf(frameRate));
}

long lastFrameInTimeRange(A_Ratio frameRate) {
  return hostmath::lastFrameInTimeRange(rateOf(frameRate));
}

A_u_long Composition::timeScale() const {
  return timeScaleOf(frameRate);
}

A_long Composition::timeStep() const {
  return timeStepOf(frameRate);
}

double Composition::frameTime(long frame) const {
  return hostmath::frameTime(frame, startFrame, rateOf(frameRate));
}

LayerTransform LayerTransform::at(double time) const {
  LayerTransform t;
  t.position = positionKeys.at(time, position);
  t.rotation = rotationKeys.at(time, rotation);
  t.scale = scaleKeys.at(time, scale);
  return t;
}

// inPoint is inclusive and outPoint exclusive. The scan runs from index 0, so the topmost
// qualifying camera wins.
Layer* Composition::activeCamera(double time) const {
  for (const auto& layer : layers)
    if (layer->kind == LayerKind::Camera && layer->videoActive && time >= layer->inPoint &&
        time < layer->outPoint)
      return layer.get();
  return nullptr;
}

Layer* Composition::layerByName(const std::string& name) const {
  for (const auto& layer : layers)
    if (layer->name == name) return layer.get();
  return nullptr;
}

Project::Project() = default;
Project::~Project() = default;

// Width and height are read before `pixels` is moved into the item.
Item& Project::addFootage(std::string name, SourcePixels pixels, A_Ratio pixelAspect) {
  auto item = std::make_unique<Item>();
  item->kind = ItemKind::Footage;
  item->name = std::move(name);
  item->width = pixels.width;
  item->height = pixels.height;
  item->pixelAspect = pixelAspect;
  item->pixels = std::move(pixels);
  items_.push_back(std::move(item));
  return *items_.back();
}

// The image is dereferenced, so it must not be null. The item's own pixels are a transparent
// buffer of the image's size, so the item reports that size.
Item& Project::addFootage(std::string name, std::shared_ptr<const HostImage> image, A_Ratio pixelAspect) {
  Item& item =
      addFootage(std::move(name), SourcePixels::transparent(image->width(), image->height()), pixelAspect);
  item.image = std::move(image);
  return item;
}

// The composition's size lives in its own item, which is not added to items_.
Composition& Project::addComposition(std::string name, int32_t width, int32_t height) {
  auto comp = std::make_unique<Composition>();
  comp->item.kind = ItemKind::Composition;
  comp->item.name = std::move(name);
  comp->item.width = width;
  comp->item.height = height;
  comps_.push_back(std::move(comp));
  return *comps_.back();
}

// Ids are never reused: clear and removeLayer leave the counter alone. Inserting at the front
// makes the new layer index 0, the top.
Layer& Project::insertLayer(Composition& comp, std::unique_ptr<Layer> layer) {
  layer->id = nextLayerId_++;
  layer->comp = &comp;
  comp.layers.insert(comp.layers.begin(), std::move(layer));
  return *comp.layers.front();
}

Layer& Project::addFootageLayer(Composition& comp, Item& item, std::string name) {
  auto layer = std::make_unique<Layer>();
  layer->kind = LayerKind::Footage;
  layer->name = name.empty() ? item.name : std::move(name);
  layer->source = &item;
  // Centred in the composition: 1920x1080 gives (960, 540, 0).
  layer->transform.position = {comp.item.width / 2.0, comp.item.height / 2.0, 0};
  return insertLayer(comp, std::move(layer));
}

// Makes a Solid item of its own, then reuses addFootageLayer and relabels the layer. `name` is
// copied into the item before it is moved into the layer.
Layer& Project::addSolidLayer(Composition& comp, int32_t width, int32_t height, std::array<float, 4> argb,
                              std::string name) {
  auto item = std::make_unique<Item>();
  item->kind = ItemKind::Solid;
  item->name = name;
  item->width = width;
  item->height = height;
  item->pixels = SourcePixels::solid(width, height, argb[0], argb[1], argb[2], argb[3]);
  items_.push_back(std::move(item));
  Layer& layer = addFootageLayer(comp, *items_.back(), std::move(name));
  layer.kind = LayerKind::Solid;
  return layer;
}

Layer& Project::addNullLayer(Composition& comp, std::string name) {
  auto layer = std::make_unique<Layer>();
  layer->kind = LayerKind::Null;
  layer->name = std::move(name);
  layer->transform.position = {comp.item.width / 2.0, comp.item.height / 2.0, 0};
  return insertLayer(comp, std::move(layer));
}

Layer& Project::addCameraLayer(Composition& comp, std::string name, Vec3d position, Vec3d pointOfInterest,
                               double zoom) {
  auto layer = std::make_unique<Layer>();
  layer->kind = LayerKind::Camera;
  layer->name = std::move(name);
  layer->is3D = true;
  layer->transform.position = position;
  layer->camera.zoom = zoom;
  layer->camera.pointOfInterest = pointOfInterest;
  return insertLayer(comp, std::move(layer));
}

// The position comes from the matrix's bottom row and the point of interest is zero. Because the
// matrix is stored, layerToWorld uses it instead of aiming.
Layer& Project::addCameraLayer(Composition& comp, std::string name, const A_Matrix4& matrix, double zoom) {
  Layer& layer = addCameraLayer(comp, std::move(name), {matrix.mat[3][0], matrix.mat[3][1], matrix.mat[3][2]},
                                {0, 0, 0}, zoom);
  layer.camera.matrix = matrix;
  return layer;
}

// Layers and effects go with the compositions that own them.
void Project::clear() {
  comps_.clear();
  items_.clear();
}

// layer.comp must be set. The erase destroys the layer, so `layer` must not be used afterwards.
void Project::removeLayer(Layer& layer) {
  auto& layers = layer.comp->layers;
  layers.erase(std::remove_if(layers.begin(), layers.end(), [&](const auto& l) { return l.get() == &layer; }),
               layers.end());
}

// A camera with a stored matrix uses it as is, ignoring keyframes. Otherwise it is aimed from its
// keyframed position and point of interest. Other layers use scale, rotation and position at
// `time`. The parent's world matrix is applied after the local one.
A_Matrix4 Project::layerToWorld(const Layer& layer, double time) const {
  const LayerTransform transform = layer.transform.at(time);
  A_Matrix4 local;
  if (layer.kind == LayerKind::Camera) {
    local = layer.camera.matrix
                ? *layer.camera.matrix
                : aimedCameraMatrix(transform.position,
                                    layer.camera.pointOfInterestKeys.at(time, layer.camera.pointOfInterest));
  } else {
    local = transformMatrix(transform);
  }
  return layer.parent ? multiply(local, layerToWorld(*layer.parent, time)) : local;
}

}  // namespace stratova::hostsim
