/*
 * Describes the controls a module declares by loading it on a simulated host, giving it a 64x64
 * composition with one transparent footage layer, and applying the effect. It then walks the
 * effect's parameters in order. Group starts and ends become headings and set the group name that
 * the controls after them carry. Every other parameter goes through describe, which fills the
 * fields for its type and adds the guide text when one matches its name. The ordered JSON type
 * keeps keys in the order they are set.
 */
#include "serve/controls_json.h"

#include <nlohmann/json.hpp>

#include "hostsim/host.h"
#include "imageio/tool_errors.h"
#include "scene/control_guide.h"
#include "scene/control_values.h"
#include "scene/scene_project.h"

namespace stratova::cli {

namespace {

using Json = nlohmann::ordered_json;

Json describe(const PF_ParamDef& p, int index, const std::string& group) {
  Json c = {{"group", group}, {"name", p.name}, {"index", index}};
  switch (p.param_type) {
    case PF_Param_FLOAT_SLIDER:
      c["type"] = "slider";
      c["default"] = p.u.fs_d.dephault;
      c["value"] = p.u.fs_d.value;
      c["min"] = p.u.fs_d.valid_min;
      c["max"] = p.u.fs_d.valid_max;
      c["sliderMin"] = p.u.fs_d.slider_min;
      c["sliderMax"] = p.u.fs_d.slider_max;
      c["precision"] = p.u.fs_d.precision;
      break;
    case PF_Param_ANGLE:
      c["type"] = "angle";
      // Angles are held as 16.16 fixed point, so dividing by 65536 gives degrees: a stored 5898240
      // becomes 90.0.
      c["default"] = p.u.ad.dephault / 65536.0;
      c["value"] = p.u.ad.value / 65536.0;
      c["min"] = -kAngleLimit;
      c["max"] = kAngleLimit;
      break;
    case PF_Param_CHECKBOX:
      c["type"] = "checkbox";
      // Any nonzero default counts as checked; the value is emitted as stored.
      c["default"] = p.u.bd.dephault != 0;
      c["value"] = p.u.bd.value;
      break;
    case PF_Param_POPUP:
      c["type"] = "popup";
      c["default"] = p.u.pd.dephault;
      c["value"] = p.u.pd.value;
      c["choices"] = popupChoices(p);
      break;
    case PF_Param_BUTTON:
      c["type"] = "button";
      break;
    case PF_Param_LAYER:
      c["type"] = "layer";
      break;
    default:
      c["type"] = "other";
  }
  if (const ControlGuide* guide = controlGuide(p.name)) {
    c["unit"] = guide->unit;
    c["typical"] = guide->typical;
    c["what"] = guide->what;
  }
  return c;
}

}  // namespace

std::string controlsJson(const std::string& modulePath) {
  std::unique_ptr<hostsim::SimulatedHost> host = loadHost(modulePath);
  hostsim::Composition& comp = host->project().addComposition("Comp", 64, 64);
  hostsim::Item& item = host->project().addFootage("layer", hostsim::SourcePixels::transparent(64, 64));
  hostsim::Layer& layer = host->project().addFootageLayer(comp, item);
  // Global setup is checked only after the project exists, and before the effect is applied.
  if (host->globalSetup().err != PF_Err_NONE) throw RenderError("the module's global setup failed");
  hostsim::EffectInstance& effect = applyTheEffect(*host, layer);
  Json controls = Json::array();
  Json headings = Json::array();
  std::string group;
  int button = -1;
  // The parameter at index 0 is left out, and every emitted index is the position in params(), so
  // a page can address a control by it.
  for (size_t i = 1; i < effect.params().size(); ++i) {
    const PF_ParamDef& p = effect.params()[i];
    if (p.param_type == PF_Param_GROUP_START) group = p.name;
    // A group end clears the name, so controls after it carry "" until the next start.
    if (p.param_type == PF_Param_GROUP_END) group.clear();
    if (p.param_type == PF_Param_GROUP_START || p.param_type == PF_Param_GROUP_END) {
      headings.push_back({{"index", i}, {"name", p.name}});
      continue;
    }
    // Only the last button seen is kept, so with several buttons only that one is clicked.
    if (p.param_type == PF_Param_BUTTON) button = static_cast<int>(i);
    controls.push_back(describe(p, static_cast<int>(i), group));
  }
  Json expressions = Json::array();
  // -1 means no button was found; expressions are listed only when the click reports no error.
  if (button > 0 && host->clickButton(effect, button) == PF_Err_NONE)
    for (const auto& [index, e] : effect.expressions())
      expressions.push_back({{"control", effect.params()[index].name}, {"expression", e.text}});
  host->globalSetdown();
  return Json{{"controls", controls}, {"headings", headings}, {"nullExpressions", expressions}}.dump();
}

}  // namespace stratova::cli
