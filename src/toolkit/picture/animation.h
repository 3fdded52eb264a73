// Morph animations: the parameters of each frame (a two-model morph goes
// from t = 0 to 1 and back; the four-model morph tours the square of (s, u)
// around its edges and across both diagonals, through the middle) and the
// frames themselves, rendered in parallel.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/field/field_source.h"
#include "toolkit/picture/image.h"
#include "toolkit/picture/renderer.h"

namespace zembra::toolkit::picture {

/// The parameters of each of `frames` frames (at least 1) of a looping
/// tour for a morph with one (t) or two (s, u) parameters; throws
/// std::invalid_argument for any other count.
std::vector<std::vector<double>> MorphTour(int parameter_count, int frames);

/// The parameters of `frames` frames (at least 1) spread evenly by length
/// along the polyline through `points` (each a morph's parameters, all of
/// one count): the first frame at the first point, the last exactly at the
/// last. Throws std::invalid_argument for no points or mixed counts.
std::vector<std::vector<double>> AlongPath(const std::vector<std::vector<double>>& points,
                                           int frames);

/// Makes the field for one frame's parameters.
using FieldMaker = std::function<std::unique_ptr<FieldSource>(const std::vector<double>&)>;

/// Renders one frame per parameter set, frames spread over the threads
/// (options.threads; 0 every CPU the process may use). The bytes never
/// depend on the thread count. One camera for every frame: options.frame
/// if given (each frame then renders as Render would with it), else with
/// options.frame_solid the union of every frame's solid, else the box; the
/// box it framed is put in `frame`. Progress counts frames; throws
/// Cancelled when work.cancel is set.
std::vector<RgbaImage> RenderFrames(const FieldMaker& make_field, const Box3& box,
                                    const std::vector<std::vector<double>>& parameters,
                                    const RenderOptions& options,
                                    EvaluationCounts* counts = nullptr,
                                    const WorkControl& work = {}, Box3* frame = nullptr);

}  // namespace zembra::toolkit::picture
