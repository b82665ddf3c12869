/*
 * Holds a fixed table that describes each effect control: its name, its unit (or "group" for a
 * heading), a suggested range and a plain description. controlGuides hands out the whole table in
 * its order, and controlGuide finds one entry by its name. The table is built at compile time and
 * never changes, so both functions only read it, and any pointer or span they return stays valid
 * for the life of the program.
 */
#include "scene/control_guide.h"

#include <algorithm>
#include <array>

namespace stratova::cli {

namespace {

// The element count comes from the initialiser list, so adding an entry needs no other change.
// Each group heading comes right before the controls it holds. The range is a suggestion, not a
// limit: Back Scale suggests "50 to 150", yet its description covers 0 and 200. Controls with no
// suggested range, such as the rotations, leave it empty. Every name is distinct, so a lookup by
// name can match at most one entry.
constexpr std::array kGuides{
    ControlGuide{
        "Source Layer", "layer", "",
        "The layer whose image becomes the card; by default the layer carrying the effect. Here it is "
        "the SOURCE argument or the scene's \"source\"."},
    ControlGuide{"Transform", "group", "", "Where the card sits and how it is turned and sized."},
    ControlGuide{"Position X", "pixels", "-1000 to 1000",
                 "Moves the card right (+) or left (-) of the composition's centre."},
    ControlGuide{"Position Y", "pixels", "-1000 to 1000",
                 "Moves the card down (+) or up (-) from the composition's centre."},
    ControlGuide{"Position Z", "pixels", "-1000 to 1000",
                 "Depth of the card's front face: + moves it away from the default camera, - towards it."},
    ControlGuide{"Rotation X", "degrees", "",
                 "Turns the card about its horizontal axis (tips it forward or back); 360 is a full turn."},
    ControlGuide{"Rotation Y", "degrees", "",
                 "Turns the card about its vertical axis (swings it left or right); 360 is a full turn."},
    ControlGuide{"Rotation Z", "degrees", "", "Turns the card in its own plane; 360 is a full turn."},
    ControlGuide{"Scale X", "percent of the source layer's width", "50 to 200", "The card's width."},
    ControlGuide{"Scale Y", "percent of the source layer's height", "50 to 200", "The card's height."},
    ControlGuide{"Scale Z", "percent of Depth", "50 to 200",
                 "Stretches the extrusion: the stack is Depth x Scale Z deep."},
    ControlGuide{"Extrusion", "group", "", "How the card is extruded into a stack of slices."},
    ControlGuide{
        "Depth", "pixels", "50 to 500",
        "How far the stack reaches behind the front face (before Scale Z). Below half a pixel the card "
        "stays one flat slice."},
    ControlGuide{
        "Slice Count", "slices per 100 pixels of depth, or slices", "32 to 128",
        "With \"Keep Density (vary count)\": slices per 100 pixels of depth; with \"Keep Count (vary "
        "density)\": the number of slices. A stack with depth has 2 to 256 slices. The sides are drawn "
        "by the slices alone: at the default 32 they can show gaps and moire, which more slices close "
        "(at the cost of render time)."},
    ControlGuide{
        "Slice Mode", "choice", "",
        "\"Keep Density (vary count)\" keeps the spacing of the slices, so a deeper stack gets more of "
        "them (up to 256); \"Keep Count (vary density)\" keeps their number, so a deeper stack spreads "
        "them further apart."},
    ControlGuide{
        "Tilt Direction", "degrees", "",
        "The direction in the card's plane that the stack leans towards when Tilt Amount is above 0: "
        "0 towards the image's right edge, 90 towards its bottom edge."},
    ControlGuide{"Tilt Amount", "degrees from the card's normal", "0 to 45",
                 "Leans the stack: 0 extrudes straight back, 90 lays the slices out in the card's own plane. "
                 "The slices stay parallel to the card (a shear, not a turn)."},
    ControlGuide{
        "Twist", "degrees", "-180 to 180",
        "Turns each slice about the card's normal: the back slice by the whole Twist, the front face "
        "not at all, the slices between in proportion."},
    ControlGuide{
        "Back Scale", "percent of the front face's size", "50 to 150",
        "The size of the back slice; the slices between change size linearly. 0 tapers the stack to a "
        "point, 200 flares it to twice the front's size."},
    ControlGuide{"Flip Extrude", "switch", "",
                 "Extrudes towards the camera, in front of the card, instead of away from it."},
    ControlGuide{"Bevel", "group", "",
                 "A rounded bevel at the front face, and at the back with Bevel Bottom."},
    ControlGuide{
        "Bevel Width", "percent of half the source image's smaller side", "2 to 10",
        "How far the bevelled face is inset at its edges: 100 insets it by half the smaller side of the "
        "source image. 0 turns the bevel off."},
    ControlGuide{
        "Bevel Depth", "pixels along the stack", "10 to 60",
        "How far behind the face the bevel reaches (a quarter circle from the full inset to none), and "
        "over which the sides' shading goes from full brightness to Side Brightness."},
    ControlGuide{"Bevel Bottom", "switch", "", "Bevels the back face as well as the front."},
    ControlGuide{"Shading & Output", "group", "",
                 "How the slices are shaded and how the result is laid out."},
    ControlGuide{
        "Side Brightness", "percent of the source's colour", "40 to 90",
        "Brightness of the side slices; the front and back faces keep the source's colour. Below 100 "
        "darkens the sides, above brightens them."},
    ControlGuide{
        "Opacity", "percent, of each slice", "",
        "Acts on every slice, not on the stack as a whole: below 100 the slices are accumulated front "
        "to back, so 60 still looks nearly opaque through many slices, and the result depends on the "
        "slice count."},
    ControlGuide{"Composite on Original", "switch", "",
                 "Lays the stack over the layer's own pixels instead of replacing them."},
    ControlGuide{
        "Control Null", "button \"Create Null\"", "",
        "In After Effects: creates a 3D null named \"Stratova Control\" whose position, rotation and "
        "scale drive the Transform controls through expressions. The tools cannot press it."},
};

}  // namespace

// A view onto the static table, not a copy, in the order listed above.
std::span<const ControlGuide> controlGuides() {
  return kGuides;
}

// Linear search by exact text with case included: "position x" finds nothing, while "Position X"
// finds its entry.
const ControlGuide* controlGuide(std::string_view name) {
  const auto it =
      std::find_if(kGuides.begin(), kGuides.end(), [&](const ControlGuide& g) { return g.name == name; });
  // Null for an unknown name; otherwise a pointer into the static table, which the caller must not
  // free.
  return it == kGuides.end() ? nullptr : &*it;
}

}  // namespace stratova::cli
