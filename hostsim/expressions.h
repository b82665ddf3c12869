// A small evaluator for the expressions the simulated host meets: numbers, + - * / and parentheses,
// thisComp.width, thisComp.height, and a named layer's transform
// (thisComp.layer("Name").transform.position[i], .scale[i], .xRotation, .yRotation, .zRotation).
#pragma once

#include <optional>
#include <string>

namespace stratova::hostsim {

struct Composition;

// The expression's value in the composition at composition time `time` (seconds), or nothing when it
// cannot be evaluated (a syntax the evaluator does not know, or a layer that does not exist), in which
// case `error` says why.
std::optional<double> evaluateExpression(const std::string& text, const Composition& comp, double time,
                                         std::string& error);

}  // namespace stratova::hostsim
