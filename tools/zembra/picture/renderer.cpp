#include "picture/renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "picture/parallel.h"

namespace zembra::tool::picture {
namespace {

constexpr int kSupersamples = 3;  // per side, where a pixel is an edge: 3×3 samples
constexpr int kEdgeThreshold = 10;  // 8-bit difference to a neighbour that marks an edge
constexpr int kTile = 8;  // pixels per side of the tiles whose beams are culled together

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
      : caster_(caster), camera_(camera), lights_(LightsFor(camera)), albedo_(options.albedo),
        occlusion_step_(occlusion_step) {}

  Sample At(double px, double py, const std::vector<DepthSpan>* candidates,
             EvaluationCounts& counts) const {
    const Ray ray = camera_.RayThrough(px, py);
    const std::optional<RayHit> hit = caster_.FirstHit(ray, counts, candidates);
    if (!hit) return {};
    double gradient_length = 0;
    const Vec3 normal = hit->on_box_face
                            ? lights_.towards_viewer
                            : caster_.Normal(hit->point, lights_.towards_viewer, counts,
                                             &gradient_length);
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
      const double distance = caster_.DistanceEstimate(point + normal * step, gradient_length, counts);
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
    const LinearRgb ambient = LinearRgb{0.30, 0.32, 0.36} * sky + LinearRgb{0.16, 0.13, 0.11} * (1 - sky);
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
  const LinearRgb under{DecodeSrgb(background.r), DecodeSrgb(background.g), DecodeSrgb(background.b)};
  const LinearRgb c = colour + under * (1 - coverage);
  return {EncodeSrgb(c.r), EncodeSrgb(c.g), EncodeSrgb(c.b), 255};
}

bool Differs(const Rgba8& a, const Rgba8& b) {
  return std::abs(a.r - b.r) > kEdgeThreshold || std::abs(a.g - b.g) > kEdgeThreshold ||
         std::abs(a.b - b.b) > kEdgeThreshold || std::abs(a.a - b.a) > kEdgeThreshold;
}

}  // namespace

std::uint64_t RenderMemoryBytes(int width, int height) {
  // The picture, the centre samples and the edge marks.
  const std::uint64_t per_pixel = sizeof(Rgba8) + sizeof(Sample) + sizeof(Rgba8) + 1;
  return std::uint64_t(width) * std::uint64_t(height) * per_pixel;
}

RenderResult Render(const FieldSource& source, const Box3& box, const RenderOptions& options,
                    const ProgressCallback& progress) {
  const int width = options.width, height = options.height;
  const Camera camera(box, options.view, width, height);
  const RayCaster caster(source, box, camera.PixelSize());
  const double diagonal = std::hypot(box.max[0] - box.min[0], box.max[1] - box.min[1],
                                     box.max[2] - box.min[2]);
  const Shader shader(caster, camera, options, diagonal * 0.012);
  const int threads = ResolveThreads(options.threads);

  std::vector<EvaluationCounts> row_counts(height);
  std::vector<std::uint64_t> row_rays(height, 0);
  std::atomic<int> rows_done{0};
  std::mutex progress_mutex;
  auto report = [&] {
    const int done = ++rows_done;
    if (!progress) return;
    std::lock_guard<std::mutex> lock(progress_mutex);
    progress(double(done) / (2.0 * height));
  };

  // Each tile's beam, culled by enclosures over the whole beam: the depth
  // spans where its rays may meet the surface.
  const int tiles_across = (width + kTile - 1) / kTile, tiles_down = (height + kTile - 1) / kTile;
  std::vector<std::vector<DepthSpan>> tile_spans(std::size_t(tiles_across) * tiles_down);
  std::vector<EvaluationCounts> tile_counts(tiles_down);
  const bool culled = source.HasEnclosures();
  if (culled) {
    ParallelFor(tiles_down, threads, [&](int ty) {
      for (int tx = 0; tx < tiles_across; ++tx) {
        const double x0 = tx * kTile, y0 = ty * kTile;
        const double x1 = std::min(width, (tx + 1) * kTile), y1 = std::min(height, (ty + 1) * kTile);
        const Beam beam{{camera.RayThrough(x0, y0), camera.RayThrough(x1, y0),
                         camera.RayThrough(x0, y1), camera.RayThrough(x1, y1)}};
        tile_spans[std::size_t(ty) * tiles_across + tx] =
            caster.CandidateSpans(beam, camera.PixelSize() * kTile * 0.5, tile_counts[ty]);
      }
    });
  }
  auto spans_at = [&](int x, int y) {
    return culled ? &tile_spans[std::size_t(y / kTile) * tiles_across + x / kTile] : nullptr;
  };

  // First pass: one sample at every pixel's centre.
  std::vector<Sample> centres(std::size_t(width) * height);
  RgbaImage first(width, height);
  ParallelFor(height, threads, [&](int y) {
    for (int x = 0; x < width; ++x) {
      const Sample sample = shader.At(x + 0.5, y + 0.5, spans_at(x, y), row_counts[y]);
      centres[std::size_t(y) * width + x] = sample;
      first.At(x, y) = Encode(sample.colour, sample.hit ? 1 : 0, options.background);
    }
    row_rays[y] += width;
    report();
  });

  // Second pass: pixels that differ from a neighbour get 3×3 samples.
  RenderResult result;
  result.image = RgbaImage(width, height);
  ParallelFor(height, threads, [&](int y) {
    for (int x = 0; x < width; ++x) {
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          edge = Differs(first.At(x, y), first.At(nx, ny));
        }
      }
      if (!edge) {
        result.image.At(x, y) = first.At(x, y);
        continue;
      }
      LinearRgb sum;
      int hits = 0;
      for (int sy = 0; sy < kSupersamples; ++sy) {
        for (int sx = 0; sx < kSupersamples; ++sx) {
          const bool centre = sx == kSupersamples / 2 && sy == kSupersamples / 2;
          const Sample sample =
              centre ? centres[std::size_t(y) * width + x]
                     : shader.At(x + (sx + 0.5) / kSupersamples, y + (sy + 0.5) / kSupersamples,
                                 spans_at(x, y), row_counts[y]);
          if (!centre) ++row_rays[y];
          if (!sample.hit) continue;
          sum = sum + sample.colour;
          ++hits;
        }
      }
      const double count = kSupersamples * kSupersamples;
      result.image.At(x, y) = Encode(sum * (1 / count), hits / count, options.background);
    }
    report();
  });

  for (const EvaluationCounts& counts : tile_counts) result.counts += counts;
  for (int y = 0; y < height; ++y) {
    result.counts += row_counts[y];
    result.rays += row_rays[y];
  }
  return result;
}

}  // namespace zembra::tool::picture
