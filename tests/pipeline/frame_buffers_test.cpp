// Buffers kept from frame to frame: the pool lends them back without clearing them, and a frame rendered
// with buffers full of an earlier frame's values (or of anything else) is the same as one rendered with
// fresh ones.
#include "pipeline/frame_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "examples/sample_sources.h"
#include "pipeline/render_frame.h"
#include "tests/pipeline/plain_frame_host.h"

namespace stratova {
namespace {

TEST(FrameBufferPool, LendsGivenBackBuffersUncleared) {
  FrameBufferPool pool;
  const float* first = nullptr;
  {
    FrameBufferPool::Lease lease = pool.lease(4, 2);
    FloatImage& image = lease.image();
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rowFloats, 16);
    ASSERT_EQ(image.pixels.size(), 32u);
    std::fill(image.pixels.begin(), image.pixels.end(), 7.0f);
    first = image.pixels.data();
  }
  {
    // The smallest idle buffer that fits, with what it held.
    FrameBufferPool::Lease again = pool.lease(2, 2);
    EXPECT_EQ(again.image().pixels.data(), first);
    ASSERT_EQ(again.image().pixels.size(), 16u);
    EXPECT_EQ(again.image().pixels[15], 7.0f);
    // Leased at the same time: another buffer.
    FrameBufferPool::Lease second = pool.lease(4, 2);
    EXPECT_NE(second.image().pixels.data(), first);
  }
  {
    // Growing past what the buffer last held: the new floats are zero, the old ones kept.
    FrameBufferPool::Lease grown = pool.lease(4, 2);
    ASSERT_EQ(grown.image().pixels.size(), 32u);
  }
  FrameBufferPool::Lease empty = pool.lease(-3, 5);
  EXPECT_TRUE(empty.image().empty());
  EXPECT_TRUE(empty.image().pixels.empty());
  EXPECT_THROW(pool.lease(std::numeric_limits<int32_t>::max() / 4 + 1, 1), std::bad_alloc);
}

// An 8-bit frame of the logo through the pipeline, CPU only.
struct LogoFrame {
  RenderSettings settings;
  bool sourceless = false;           // no Source Layer: the effect's input is cast
  std::vector<unsigned char> under;  // w x h, composited under the frame

  std::vector<unsigned char> render(int32_t w, int32_t h) const {
    const FloatImage logo = samples::logoWithHoles(48, 40);
    std::vector<unsigned char> source(logo.pixels.size());
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = static_cast<unsigned char>(logo.pixels[i] * 255.0f + 0.5f);
    // The effect's own input: the logo, or the picture under the frame when compositing.
    std::vector<unsigned char> input = under.empty() ? source : under;
    const int32_t inW = under.empty() ? 48 : w, inH = under.empty() ? 40 : h;
    std::vector<unsigned char> output(static_cast<size_t>(w) * h * 4, 1);
    FrameInputs frame;
    frame.settings = settings;
    frame.input.view = {inW, inH, inW * 4, input.data()};
    if (!sourceless) frame.source.view = {48, 40, 48 * 4, source.data()};
    frame.output = {w, h, w * 4, output.data()};
    PlainHost host;
    host.choice = GpuDeviceChoice::None;
    renderFrame(frame, host);
    return output;
  }
};

// Fills every idle buffer the frames of this size could be lent, and more, with a value no frame makes.
void poisonPool(int32_t w, int32_t h) {
  std::vector<FrameBufferPool::Lease> leases;
  for (const auto& [lw, lh] : {std::pair{w, h}, std::pair{48, 40}, std::pair{w * 2, h}, std::pair{48, 40}})
    leases.push_back(frameBufferPool().lease(lw, lh));
  for (FrameBufferPool::Lease& lease : leases)
    std::fill(lease.image().pixels.begin(), lease.image().pixels.end(), 0.625f);
}

TEST(FrameBufferPool, FramesFromUsedBuffersEqualFramesFromFreshOnes) {
  const int32_t w = 160, h = 90;
  LogoFrame turned;
  turned.settings.rotationY = 35.0f;
  turned.settings.depth = 60.0f;
  LogoFrame translucentBevel = turned;
  translucentBevel.settings.opacity = 0.5f;
  translucentBevel.settings.bevelWidth = 0.2f;
  LogoFrame sourceless;  // the effect's own input is the source
  sourceless.sourceless = true;
  LogoFrame composited = turned;
  composited.settings.compositeOnOriginal = true;
  composited.under.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 0; i < composited.under.size(); i += 4) composited.under[i] = composited.under[i + 2] = 200;
  for (const LogoFrame* frame : {&turned, &translucentBevel, &sourceless, &composited}) {
    frameBufferPool().clear();
    const std::vector<unsigned char> fresh = frame->render(w, h);
    EXPECT_NE(std::count(fresh.begin(), fresh.end(), 1), static_cast<std::ptrdiff_t>(fresh.size()));
    poisonPool(w, h);
    EXPECT_EQ(frame->render(w, h), fresh);
  }
}

// With no pixels anywhere the frame is transparent, whatever the lent cast buffer held.
TEST(FrameBufferPool, AFrameWithoutSourcePixelsIsTransparent) {
  std::vector<unsigned char> output(64 * 36 * 4, 9);
  FrameInputs frame;
  frame.output = {64, 36, 64 * 4, output.data()};
  PlainHost host;
  host.choice = GpuDeviceChoice::None;
  poisonPool(64, 36);
  renderFrame(frame, host);
  EXPECT_EQ(std::count(output.begin(), output.end(), 0), static_cast<std::ptrdiff_t>(output.size()));
}

}  // namespace
}  // namespace stratova
