#include "toolkit/picture/renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/core/error.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/nan_scan.h"
#include "toolkit/field/solid_bounds.h"
#include "toolkit/picture/ray_caster.h"

namespace zembra::toolkit::picture {
namespace {

constexpr int kSupersamples = 3;    // per side, where a pixel is an edge: 3×3 samples
constexpr int kEdgeThreshold = 10;  // 8-bit difference to a neighbour that marks an edge
constexpr int kTile = 8;            // pixels per side of the tiles whose beams are culled together

// Lights fixed to the camera, so that every view is lit the same way: a warm
// key from the upper left, a cool fill from the right, a rim from behind.
struct Lights {
  Vec3 key, fill, rim, towards_viewer, up;
};

Lights LightsFor(const Camera& camera) {
  const Vec3 back = -camera.Forward(), right = camera.Right(), up = camera.Up();
  return {Normalized(right * -0.55 + up * 0.65 + back * 0.55),
          Normalized(right * 0.8 + up * 0.05 + back * 0.45),
          Normalized(right * 0.2 + up * 0.5 - back * 0.85), back, up};
}

struct Sample {
  bool hit = false;
  LinearRgb colour;
};

class Shader {
 public:
  Shader(const RayCaster& caster, const Camera& camera, const RenderOptions& options,
         double occlusion_step)
      : caster_(caster),
        camera_(camera),
        lights_(LightsFor(camera)),
        albedo_(options.albedo),
        occlusion_step_(occlusion_step) {}

  Sample At(double px, double py, const std::vector<DepthSpan>* candidates,
            EvaluationCounts& counts) const {
    const Ray ray = camera_.RayThrough(px, py);
    const std::optional<RayHit> hit = caster_.FirstHit(ray, counts, candidates);
    if (!hit) return {};
    double gradient_length = 0;
    const Vec3 normal = hit->on_box_face ? lights_.towards_viewer
                                         : caster_.Normal(hit->point, lights_.towards_viewer,
                                                          counts, &gradient_length);
    const double occlusion = Occlusion(hit->point, normal, gradient_length, counts);
    return {true, Lit(normal, occlusion)};
  }

 private:
  // Ambient occlusion from the field itself: a few steps out along the
  // normal, how much nearer the surface is than the step. The distance is
  // estimated as value over gradient length at each step (a Newton step),
  // which R-function fields need: their values alone understate the
  // distance near edges.
  double Occlusion(const Vec3& point, const Vec3& normal, double gradient_length,
                   EvaluationCounts& counts) const {
    if (!(gradient_length > 0)) return 1;
    double occlusion = 0, weight = 0.5;
    for (int i = 1; i <= 3; ++i, weight *= 0.5) {
      const double step = occlusion_step_ * i;
      const double distance =
          caster_.DistanceEstimate(point + normal * step, gradient_length, counts);
      occlusion += weight * std::clamp((step - distance) / step, 0.0, 1.0);
    }
    return std::clamp(1 - 1.2 * occlusion, 0.0, 1.0);
  }

  LinearRgb Lit(const Vec3& normal, double occlusion) const {
    const double key = std::max(0.0, Dot(normal, lights_.key));
    const double fill = std::max(0.0, Dot(normal, lights_.fill));
    const double facing = std::max(0.0, Dot(normal, lights_.towards_viewer));
    const double rim = std::pow(1 - facing, 3) * std::max(0.0, Dot(normal, lights_.rim) + 0.3);
    const double sky = 0.5 + 0.5 * Dot(normal, lights_.up);
    const LinearRgb ambient =
        LinearRgb{0.30, 0.32, 0.36} * sky + LinearRgb{0.16, 0.13, 0.11} * (1 - sky);
    const LinearRgb diffuse = ambient * occlusion + LinearRgb{1.00, 0.93, 0.84} * (1.25 * key) +
                              LinearRgb{0.45, 0.55, 0.75} * (0.35 * fill);
    const Vec3 half = Normalized(lights_.key + lights_.towards_viewer);
    const double specular = 0.22 * std::pow(std::max(0.0, Dot(normal, half)), 40) * occlusion;
    return albedo_ * diffuse + LinearRgb{1, 1, 1} * (specular + 0.35 * rim * occlusion);
  }

  const RayCaster& caster_;
  const Camera& camera_;
  Lights lights_;
  LinearRgb albedo_;
  double occlusion_step_;
};

Rgba8 Encode(const LinearRgb& colour, double coverage, const Rgba8& background) {
  if (background.a == 0) {
    // Transparent: the solid's colour with its coverage as alpha.
    if (coverage <= 0) return {0, 0, 0, 0};
    const LinearRgb c = colour * (1 / coverage);
    return {EncodeSrgb(c.r), EncodeSrgb(c.g), EncodeSrgb(c.b),
            std::uint8_t(std::lround(coverage * 255))};
  }
  const LinearRgb under{DecodeSrgb(background.r), DecodeSrgb(background.g),
                        DecodeSrgb(background.b)};
  const LinearRgb c = colour + under * (1 - coverage);
  return {EncodeSrgb(c.r), EncodeSrgb(c.g), EncodeSrgb(c.b), 255};
}

bool Differs(const Rgba8& a, const Rgba8& b) {
  return std::abs(a.r - b.r) > kEdgeThreshold || std::abs(a.g - b.g) > kEdgeThreshold ||
         std::abs(a.b - b.b) > kEdgeThreshold || std::abs(a.a - b.a) > kEdgeThreshold;
}

// One picture's work, in three phases: cull each tile's beam by enclosures,
// sample every pixel's centre, then supersample the pixels on edges. Each
// phase writes only its own rows, so threads never change the bytes.
class Picture {
 public:
  // The camera frames `frame`; rays cross `box`.
  Picture(const FieldSource& source, const Box3& frame, const Box3& box,
          const RenderOptions& options, const WorkControl& work)
      : options_(options),
        width_(options.width),
        height_(options.height),
        camera_(frame, options.view, width_, height_, box),
        caster_(source, box, camera_.PixelSize()),
        shader_(caster_, camera_, options, Diagonal(frame) * 0.012),
        threads_(ResolveThreads(options.threads)),
        culled_(source.HasEnclosures()),
        tiles_across_((width_ + kTile - 1) / kTile),
        tiles_down_((height_ + kTile - 1) / kTile),
        row_counts_(std::size_t(height_)),
        row_rays_(std::size_t(height_), 0),
        tile_counts_(std::size_t(tiles_down_)),
        // Progress counts the rows of tiles culled, then the rows of both passes.
        tracker_(work, (culled_ ? std::uint64_t(tiles_down_) : 0) + 2 * std::uint64_t(height_)) {}

  RenderResult Run() {
    if (culled_) CullTiles();
    SampleCentres();
    RenderResult result;
    result.image = Antialiased();
    for (const EvaluationCounts& counts : tile_counts_) result.counts += counts;
    for (int y = 0; y < height_; ++y) {
      result.counts += row_counts_[std::size_t(y)];
      result.rays += row_rays_[std::size_t(y)];
    }
    return result;
  }

 private:
  static double Diagonal(const Box3& box) {
    return std::hypot(box.Side(0), box.Side(1), box.Side(2));
  }

  // Each tile's beam, culled by enclosures over the whole beam: the depth
  // spans where its rays may meet the surface.
  void CullTiles() {
    tile_spans_.resize(std::size_t(tiles_across_) * std::size_t(tiles_down_));
    ParallelFor(tiles_down_, threads_, [&](std::int64_t ty, int) {
      for (int tx = 0; tx < tiles_across_; ++tx) {
        // A row of a wide picture is long work of its own: the flag is
        // looked at every tile's width.
        tracker_.CheckCancelled();
        const double x0 = tx * kTile, y0 = double(ty * kTile);
        const double x1 = std::min(width_, (tx + 1) * kTile),
                     y1 = double(std::min<std::int64_t>(height_, (ty + 1) * kTile));
        const Beam beam{{camera_.RayThrough(x0, y0), camera_.RayThrough(x1, y0),
                         camera_.RayThrough(x0, y1), camera_.RayThrough(x1, y1)}};
        tile_spans_[std::size_t(ty) * std::size_t(tiles_across_) + std::size_t(tx)] =
            caster_.CandidateSpans(beam, camera_.PixelSize() * kTile * 0.5,
                                   tile_counts_[std::size_t(ty)]);
      }
      tracker_.Advance();
    });
  }

  const std::vector<DepthSpan>* SpansAt(int x, int y) const {
    if (!culled_) return nullptr;
    return &tile_spans_[std::size_t(y / kTile) * std::size_t(tiles_across_) +
                        std::size_t(x / kTile)];
  }

  // One sample at every pixel's centre.
  void SampleCentres() {
    // Each row's samples are allocated by the thread that takes the row, so
    // that a large picture's first look at the flag comes at once.
    centres_.resize(std::size_t(height_));
    first_ = RgbaImage(width_, height_);
    ParallelFor(height_, threads_, [&](std::int64_t row, int) {
      const int y = int(row);
      centres_[std::size_t(y)].resize(std::size_t(width_));
      for (int x = 0; x < width_; ++x) {
        if (x % kTile == 0) tracker_.CheckCancelled();
        const Sample sample =
            shader_.At(x + 0.5, y + 0.5, SpansAt(x, y), row_counts_[std::size_t(y)]);
        centres_[std::size_t(y)][std::size_t(x)] = sample;
        first_.At(x, y) = Encode(sample.colour, sample.hit ? 1 : 0, options_.background);
      }
      row_rays_[std::size_t(y)] += std::uint64_t(width_);
      tracker_.Advance();
    });
  }

  bool OnEdge(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
        if (Differs(first_.At(x, y), first_.At(nx, ny))) return true;
      }
    }
    return false;
  }

  // The pixel at (x, y) from 3×3 samples, its centre sample reused.
  Rgba8 Supersampled(int x, int y) {
    LinearRgb sum;
    int hits = 0;
    for (int sy = 0; sy < kSupersamples; ++sy) {
      for (int sx = 0; sx < kSupersamples; ++sx) {
        const bool centre = sx == kSupersamples / 2 && sy == kSupersamples / 2;
        const Sample sample =
            centre ? centres_[std::size_t(y)][std::size_t(x)]
                   : shader_.At(x + (sx + 0.5) / kSupersamples, y + (sy + 0.5) / kSupersamples,
                                SpansAt(x, y), row_counts_[std::size_t(y)]);
        if (!centre) ++row_rays_[std::size_t(y)];
        if (!sample.hit) continue;
        sum = sum + sample.colour;
        ++hits;
      }
    }
    const double count = kSupersamples * kSupersamples;
    return Encode(sum * (1 / count), hits / count, options_.background);
  }

  // Pixels that differ from a neighbour get 3×3 samples; the rest keep their centre's.
  RgbaImage Antialiased() {
    RgbaImage image(width_, height_);
    ParallelFor(height_, threads_, [&](std::int64_t row, int) {
      const int y = int(row);
      for (int x = 0; x < width_; ++x) {
        if (x % kTile == 0) tracker_.CheckCancelled();
        image.At(x, y) = OnEdge(x, y) ? Supersampled(x, y) : first_.At(x, y);
      }
      tracker_.Advance();
    });
    return image;
  }

  const RenderOptions& options_;
  const int width_, height_;
  const Camera camera_;
  const RayCaster caster_;
  const Shader shader_;
  const int threads_;
  const bool culled_;
  const int tiles_across_, tiles_down_;
  std::vector<EvaluationCounts> row_counts_;
  std::vector<std::uint64_t> row_rays_;
  std::vector<EvaluationCounts> tile_counts_;
  std::vector<std::vector<DepthSpan>> tile_spans_;
  std::vector<std::vector<Sample>> centres_;  // by row
  RgbaImage first_;
  WorkTracker tracker_;
};

// Rays start behind the box by about its diagonal (nearly four of them in a
// perspective) and cross it: every distance along them must be finite.
void CheckRaySpan(const Box3& box) {
  CheckBox(box);
  if (!std::isfinite(8 * Length(box.High() - box.Low()))) {
    throw UsageError("box is too large to render: the rays' span through it is not finite");
  }
}

// Rays start a unit and a diagonal behind the box's centre, so their points
// are only as precise as that distance and the box's place allow. A pixel
// must pass CheckCellSize and span a few hundred of those units, or the
// search along a ray, which halves spans down to a pixel, could take forever.
void CheckPixelPrecision(const Camera& camera, const Box3& box, const RenderOptions& options) {
  const std::string division = "a picture of " + std::to_string(options.width) + "x" +
                               std::to_string(options.height) + " pixels";
  CheckCellSize(camera.PixelSize(), division, "pixel");
  double place = 0;
  for (int a = 0; a < 3; ++a)
    place = std::max({place, std::fabs(box.min[a]), std::fabs(box.max[a])});
  const double reach = 1 + place + 2 * Length(box.High() - box.Low());
  if (!(camera.PixelSize() >= 0x1p-44 * reach)) {
    throw BoxTooSmallFor(camera.PixelSize(), division, "pixel");
  }
}

}  // namespace

std::uint64_t RenderMemoryBytes(int width, int height) {
  // The picture, the centre samples and the edge marks.
  const std::uint64_t per_pixel = sizeof(Rgba8) + sizeof(Sample) + sizeof(Rgba8) + 1;
  return std::uint64_t(width) * std::uint64_t(height) * per_pixel;
}

RenderResult Render(const FieldSource& source, const Box3& box, const RenderOptions& options,
                    const WorkControl& work) {
  CheckRaySpan(box);
  const NanScan scan = RequireNumbers(source, box);
  if (options.frame) CheckBox(*options.frame);
  const Box3 solid = options.frame_solid ? FramingBox(source, box, CancelOnly(work)) : box;
  const Box3 frame = options.frame ? *options.frame : solid;
  // A frame of its own bound reproduces the picture: the union is then the bound itself.
  const Box3 crossed = options.frame ? Intersection(Union(frame, solid), box) : solid;
  CheckRaySpan(frame);
  CheckPixelPrecision(Camera(frame, options.view, options.width, options.height, crossed), crossed,
                      options);
  RenderResult result = Picture(source, frame, crossed, options, work).Run();
  result.counts.values += scan.points;
  result.frame = frame;
  return result;
}

}  // namespace zembra::toolkit::picture
