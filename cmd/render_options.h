// Everything `stratova render` is told on its command line, checked and in the units it uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sequence/video_encoding.h"

namespace stratova::cli {

enum class GpuChoice { Auto, Off, Require };

struct RenderOptions {
  std::string source;  // empty: "Source Layer" is none
  std::string output;
  std::string input;  // the effect layer's pixels; empty: composition-sized and transparent
  int compW = 1920;
  int compH = 1080;
  int pixelAspectNum = 1;
  int pixelAspectDen = 1;
  int bitsPerChannel = 8;
  bool premultiplied = false;
  std::vector<std::string> settings;  // "Name=value"
  std::optional<std::array<double, 3>> cameraPosition;
  std::optional<std::array<double, 3>> cameraTarget;
  std::optional<double> cameraZoom;
  std::optional<std::array<double, 12>> cameraMatrix;
  int downsample = 1;
  GpuChoice gpu = GpuChoice::Auto;
  int threads = 0;           // 0: one per CPU the process may run on
  uint64_t memoryLimit = 0;  // bytes the render's images may take; 0: the default, half the machine's memory
  VideoChoices video;        // --crf, --prores
};

// Parsers for the option values; each throws a UsageError naming the flag and what it expects.
void parseCompSize(const std::string& text, RenderOptions& options);
void parsePixelAspect(const std::string& text, RenderOptions& options);
std::array<double, 3> parseVector(const std::string& flag, const std::string& text);
std::array<double, 12> parseMatrix(const std::string& text);
double parseFiniteNumber(const std::string& flag, const std::string& text);

}  // namespace stratova::cli
