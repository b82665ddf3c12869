// The driver of one frame: settings, camera and sizes in; slices cast and written into the output.
#pragma once

#include "core/render_settings.h"
#include "pipeline/frame_host.h"

namespace stratova {

struct FrameInputs {
  RenderSettings settings;
  FrameImage input;   // the layer the effect is applied to
  FrameImage source;  // the Source Layer's image; may be absent, without pixels, or empty
  ImageView output;
};

// Renders one frame into inputs.output. Trouble inside the frame is met by fallbacks (a frame the GPU
// cannot cast is cast on the CPU, and the host is told why); the result is 0, or the host's own error when
// it stopped the frame's work (an interrupt), which leaves the output incomplete. An allocation that fails
// passes to the caller as std::bad_alloc, after every buffer of the frame has been released.
int32_t renderFrame(const FrameInputs& inputs, FrameHost& host);

// The inverse of a downsample factor: den / num, or 1 when num is below 1.
float inverseDownsample(DownsampleFactor factor);

}  // namespace stratova
