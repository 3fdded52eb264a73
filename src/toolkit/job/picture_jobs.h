// Pictures as one call each: a render, a slice and a morph's animation.
// Each request holds every option of its job; the call checks them all
// (shape, box, picture size, frames, memory, threads), does the work,
// writes the file when one is asked for and returns one result record.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/work.h"
#include "toolkit/field/nan_scan.h"
#include "toolkit/io/picture_writers.h"
#include "toolkit/job/shape_request.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/picture/slice.h"

namespace zembra::toolkit::inline job {

/// A shaded picture to make.
struct RenderRequest {
  ShapeRequest shape;
  picture::RenderOptions options;  ///< size, view, colours, frame, threads (0: every CPU)
  /// The shape's own view (picture::DefaultView) in place of options.view's
  /// direction; options.view.perspective still picks the projection.
  bool default_view = false;
  std::string output;  ///< a PNG file ("-": standard output); empty: none
};

/// A slice picture to make.
struct SliceRequest {
  ShapeRequest shape;
  picture::SliceOptions options;  ///< the plane, size, colour bar, threads
  std::string output;             ///< a PNG file ("-": standard output); empty: none
};

/// A morph to animate: its looping tour, frames at given parameters, or
/// frames along a path through them.
struct AnimateRequest {
  ShapeRequest shape;  ///< a morph; its parameters empty (the frames set them)
  int frames = 48;     ///< the tour's or the path's; not read with `at`
  double fps = 12;
  /// One frame at each of these parameter sets (each the morph's count), in order.
  std::vector<std::vector<double>> at;
  /// Points of the morph's parameters: `frames` frames spread evenly along
  /// the polyline through them, the first and last at its ends (AlongPath).
  std::vector<std::vector<double>> path;
  picture::RenderOptions options;  ///< each frame's size, view, colours, frame; threads
  bool default_view = false;       ///< as RenderRequest's
  /// An animated GIF or PNG file ("-": standard output); empty: none.
  std::string output;
  std::optional<AnimationFormat> format;  ///< none: from the output's extension
};

/// What a picture job made, with what the summaries report.
struct PictureResult {
  std::vector<picture::RgbaImage> images;  ///< one picture, or an animation's frames
  std::string shape_name;                  ///< the shape's short name
  Box3 box;                                ///< the box used (default or given)
  EvaluationCounts counts;                 ///< field evaluations
  double seconds = 0.0;
  NanScan nan;             ///< render and animate: the box's scan; slice: the plane's values
  double magnitude = 0.0;  ///< slice: the largest |value| in the view
  /// Inside points beyond the box (an animation: in any frame); see BeyondBoxWarning.
  Beyond beyond = Beyond::kNone;
  /// Render and animate: the box the camera framed; given back as
  /// options.frame, the next picture keeps this one's scale and place.
  Box3 frame;
  /// Slice: the picture's (left, right, bottom, top) in model units (SliceResult::extent).
  std::array<double, 4> extent{};
  /// Animate: each frame's parameters.
  std::vector<std::vector<double>> parameters;
};

/// Checks the request, renders and writes the PNG if asked. Throws
/// UsageError on bad input, Cancelled when work.cancel is set.
PictureResult RenderShape(const RenderRequest& request, const WorkControl& work = {});

/// Checks the request, slices and writes the PNG if asked.
PictureResult SliceShape(const SliceRequest& request, const WorkControl& work = {});

/// Checks the request, renders every frame (one box and one camera for
/// all of them) and writes the animation if asked. Progress counts frames.
PictureResult AnimateShape(const AnimateRequest& request, const WorkControl& work = {});

/// The checks AnimateShape makes before any work (the morph, its frames'
/// parameters, frame rate, picture size, threads, memory), for a front end
/// that sizes its own copy of the frames first; returns the frame count.
int CheckAnimateRequest(const AnimateRequest& request);

/// The summary lines, as the command prints them (without where the file went).
std::string RenderSummary(const RenderRequest& request, const PictureResult& result);
std::string SliceSummary(const SliceRequest& request, const PictureResult& result);
std::string AnimateSummary(const AnimateRequest& request, const PictureResult& result);

/// "X0 Y0 Z0 X1 Y1 Z1": a picture's frame as the summaries print it, each
/// end in the fewest digits that read back to its bits.
std::string FrameText(const Box3& frame);

/// The slice's plane lies outside the box along its axis.
bool PlaneOutsideBox(const SliceRequest& request, const PictureResult& result);

}  // namespace zembra::toolkit::inline job
