/*
 * Parses the JSON controls description into DeclaredControls. Entries from its "controls" and
 * "headings" lists are merged by their "index", checked to run 1, 2, ... with no gap, and each
 * becomes a ControlDeclaration plus its declared value. Any JSON parse or missing-field error is
 * thrown again as a UsageError that carries the library's message.
 */
#include "web/declared_controls.h"

#include <map>
#include <nlohmann/json.hpp>

#include "imageio/tool_errors.h"

namespace stratova::web {

using cli::ControlKind;
using cli::UsageError;

namespace {

// An unlisted type is refused with a UsageError rather than given a default kind.
ControlKind kindOf(const std::string& type) {
  static const std::map<std::string, ControlKind> kinds = {
      {"slider", ControlKind::Slider},       {"angle", ControlKind::Angle},
      {"checkbox", ControlKind::Checkbox},   {"popup", ControlKind::Popup},
      {"layer", ControlKind::Layer},         {"button", ControlKind::Button},
      {"heading", ControlKind::GroupHeading}};
  const auto kind = kinds.find(type);
  if (kind == kinds.end())
    throw UsageError("the controls' description has a control of unknown type " + type);
  return kind->second;
}

}  // namespace

DeclaredControls declaredControlsOfJson(const std::string& text) {
  DeclaredControls controls;
  try {
    const nlohmann::json description = nlohmann::json::parse(text);
    // The map keeps entries sorted by index, so controls and headings interleave as parameters. A
    // duplicate index keeps the entry read last, which means a heading wins over a control with
    // the same index.
    std::map<size_t, const nlohmann::json*> byIndex;
    for (const char* list : {"controls", "headings"})
      for (const nlohmann::json& c : description.at(list)) byIndex[c.at("index").get<size_t>()] = &c;
    for (const auto& [index, c] : byIndex) {
      // Because the indices arrive sorted, the first one that is not one past the count names the
      // gap. Indices 1, 2, 4 fail naming parameter 3, and an index 0 fails naming parameter 1.
      if (index != controls.declared.size() + 1)
        throw UsageError("the controls' description leaves out parameter " +
                         std::to_string(controls.declared.size() + 1));
      cli::ControlDeclaration d;
      d.name = c->at("name").get<std::string>();
      // An entry without "type" is taken as a group heading.
      d.kind = c->contains("type") ? kindOf(c->at("type").get<std::string>()) : ControlKind::GroupHeading;
      if (d.kind == ControlKind::Slider) {
        d.validMin = c->at("min").get<double>();
        d.validMax = c->at("max").get<double>();
      }
      if (d.kind == ControlKind::Popup) d.choices = c->at("choices").get<std::vector<std::string>>();
      double value = 0;
      if (c->contains("value"))
        value = c->at("value").is_boolean() ? c->at("value").get<bool>() : c->at("value").get<double>();
      controls.declared.push_back(std::move(d));
      controls.values.push_back(value);
    }
  } catch (const nlohmann::json::exception& e) {
    throw UsageError(std::string("the controls' description cannot be read: ") + e.what());
  }
  return controls;
}

}  // namespace stratova::web
