/*
 * zembra batch: the eleven exports of zembra evaluated at many points per call.
 *
 * Every value written equals, bit for bit and sign of zero included, what the
 * scalar export returns for the same point and parameters (a NaN is a NaN,
 * its sign and payload left open as IEEE leaves them): the batch library runs
 * the same generic field code, a vector of doubles at a time. It picks the
 * widest instruction set the CPU offers (SSE2, AVX2 or AVX-512 on x86-64;
 * SIMD128 in WebAssembly; a portable path elsewhere) at the first call.
 * Enclosures over boxes and gradients run the same code on vectors of
 * intervals and of dual numbers, with the same bits on every instruction set.
 *
 * Unlike the scalar exports, every function here checks its arguments. The
 * evaluation, enclosure, gradient, grid and force functions return
 * ZEMBRA_BATCH_OK (0) on success and a negative ZembraBatchStatus otherwise,
 * writing nothing; the message for the calling thread's last call is
 * zembra_batch_last_error().
 *
 * Threads: every evaluation function may be called from any number of threads
 * at once. zembra_batch_force_isa changes the instruction set for the whole
 * process; call it while no evaluation runs.
 */
#ifndef ZEMBRA_BATCH_H
#define ZEMBRA_BATCH_H

#include <stddef.h>

#include "zembra.h"

#if defined(_WIN32)
#if defined(ZEMBRA_BUILDING_BATCH)
#define ZEMBRA_BATCH_API __declspec(dllexport)
#else
#define ZEMBRA_BATCH_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEMBRA_BATCH_API __attribute__((visibility("default")))
#else
#define ZEMBRA_BATCH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The exports by id; the ids are the exports' ordinals. */
typedef enum ZembraExportId {
  ZEMBRA_EXPORT_UNKNOWN = 0,
  ZEMBRA_EXPORT_FMETA2CL = 1,
  ZEMBRA_EXPORT_FMETA2CN = 2,
  ZEMBRA_EXPORT_FMETA2CR = 3,
  ZEMBRA_EXPORT_FMETA2NL = 4,
  ZEMBRA_EXPORT_FMETA2NR = 5,
  ZEMBRA_EXPORT_FMETA2RL = 6,
  ZEMBRA_EXPORT_FMETA4 = 7,
  ZEMBRA_EXPORT_FNIHON = 8,
  ZEMBRA_EXPORT_FOCT = 9,
  ZEMBRA_EXPORT_FROB_LET = 10,
  ZEMBRA_EXPORT_FROBOT = 11
} ZembraExportId;

/** What a call returns: zero for success, a negative value for each fault. */
typedef enum ZembraBatchStatus {
  ZEMBRA_BATCH_OK = 0,
  ZEMBRA_BATCH_UNKNOWN_EXPORT = -1,     /**< no export has that id or name */
  ZEMBRA_BATCH_NULL_ARRAY = -2,         /**< a point or result array is null while N > 0 */
  ZEMBRA_BATCH_MISSING_PARAMETERS = -3, /**< a morph got fewer parameters than it reads */
  ZEMBRA_BATCH_BAD_GRID = -4,           /**< null box corner, threads < 0, or too many points */
  ZEMBRA_BATCH_UNSUPPORTED_ISA = -5,    /**< that instruction set is unknown or not on this CPU */
  ZEMBRA_BATCH_BAD_BOX = -6             /**< a box's axis has lo > hi */
} ZembraBatchStatus;

/** Instruction sets the batch library can run; AUTO means the best the CPU has. */
typedef enum ZembraBatchIsa {
  ZEMBRA_ISA_AUTO = 0,
  ZEMBRA_ISA_PORTABLE = 1,    /**< two lanes of plain C++ (non-x86 targets; WebAssembly too) */
  ZEMBRA_ISA_SSE2 = 2,        /**< two lanes, the x86-64 baseline */
  ZEMBRA_ISA_AVX2 = 3,        /**< four lanes */
  ZEMBRA_ISA_AVX512 = 4,      /**< eight lanes (AVX-512F) */
  ZEMBRA_ISA_WASM_SIMD128 = 5 /**< two lanes, WebAssembly's 128-bit SIMD */
} ZembraBatchIsa;

/** The id of the export called `name` ("FOct", ...), or ZEMBRA_EXPORT_UNKNOWN (0). */
ZEMBRA_BATCH_API int zembra_batch_export_id(const char* name);

/** How many elements of `parameters` the export reads (0, 1 or 2), or −1 for an unknown id. */
ZEMBRA_BATCH_API int zembra_batch_parameter_count(int export_id);

/**
 * Evaluates the export at the n points (x[i], y[i], z[i]) and writes n doubles
 * to out. `parameters` holds `parameter_count` doubles: t for the FMeta2
 * exports, s and u for FMeta4; the plain models read none (it may be null).
 * The arrays may be null when n is 0. out must not overlap the inputs.
 */
ZEMBRA_BATCH_API int zembra_batch_evaluate(int export_id, const double* parameters,
                                           size_t parameter_count, size_t n, const double* x,
                                           const double* y, const double* z, double* out);

/** As zembra_batch_evaluate, with the n points as an array of Point3. */
ZEMBRA_BATCH_API int zembra_batch_evaluate_points(int export_id, const double* parameters,
                                                  size_t parameter_count, size_t n,
                                                  const Point3* points, double* out);

/** A closed interval [lo, hi] of doubles: one axis of a box, or an enclosure. */
typedef struct ZembraInterval {
  double lo;
  double hi;
} ZembraInterval;

/**
 * Encloses the export over n boxes, box i being x[i] × y[i] × z[i]: out[i]
 * holds every value the export takes at a point of that box (out[i].lo ≤
 * value ≤ out[i].hi; a NaN value aside). The bounds come from interval
 * arithmetic on the same field code: each sum, difference, product, square
 * and square root is rounded outwards by one ulp, each R-function and torus
 * bounded from its operands' ends with a margin for its rounding. Where an
 * operation cannot bound its result (0 · ∞, ∞ − ∞, operands beyond 2^500)
 * the bound is the whole line, and a box with a NaN end gets [−∞, +∞].
 * Ends may be infinite; an axis with lo > hi is ZEMBRA_BATCH_BAD_BOX.
 * Parameters as for zembra_batch_evaluate; the arrays may be null when n is
 * 0. out must not overlap the inputs.
 */
ZEMBRA_BATCH_API int zembra_batch_enclose(int export_id, const double* parameters,
                                          size_t parameter_count, size_t n,
                                          const ZembraInterval* x, const ZembraInterval* y,
                                          const ZembraInterval* z, ZembraInterval* out);

/** The export's value at a point and its partial derivatives along x, y and z. */
typedef struct ZembraValueGradient {
  double value;
  double dx;
  double dy;
  double dz;
} ZembraValueGradient;

/**
 * Writes the export's value at the n points (x[i], y[i], z[i]) and its
 * gradient there to out[i]. The value has the bits zembra_batch_evaluate
 * gives; the derivatives are carried through the same operations in the same
 * order (forward differentiation), each rounded, with a square root's
 * derivative taken as zero where its argument is zero (the models take roots
 * of sums of squares, whose own gradient vanishes there). Parameters as for
 * zembra_batch_evaluate; the arrays may be null when n is 0. out must not
 * overlap the inputs.
 */
ZEMBRA_BATCH_API int zembra_batch_value_and_gradient(int export_id, const double* parameters,
                                                     size_t parameter_count, size_t n,
                                                     const double* x, const double* y,
                                                     const double* z, ZembraValueGradient* out);

/**
 * Fills out with the export over an nx × ny × nz grid spanning the box from
 * box_min to box_max (inclusive), x fastest: out[(k·ny + j)·nx + i] is the
 * value at (x_i, y_j, z_k). Along each axis, with lo and hi the box's ends and
 * n its count, the coordinate of index i is
 *     lo                              for i = 0 (and when n = 1), exactly,
 *     lo + ((hi − lo) · i) / (n − 1)  for 0 < i < n − 1, rounded at each step,
 *     hi                              for i = n − 1 (n > 1), exactly.
 * threads = 0 uses every CPU the process may use: those of its affinity mask
 * (taskset, a cpuset), no more than its cgroup's CPU quota (rounded up); a
 * negative count is ZEMBRA_BATCH_BAD_GRID. A positive count is a wish, never
 * an error: the call runs on that many threads but no more than those CPUs,
 * and no more than one per 8 blocks of 512 points (a smaller grid is not
 * worth more threads); so 100000 or INT_MAX threads give the same values.
 * The threads are plain threads started for the call, the calling thread
 * among them; one that cannot be started (no address space for its stack, a
 * limit on threads) leaves its points to the others. Any count gives the
 * same bits; a build without threads (WebAssembly) runs on the calling
 * thread. Any of nx, ny, nz may be 0 (nothing is written).
 */
ZEMBRA_BATCH_API int zembra_batch_sample_grid(int export_id, const double* parameters,
                                              size_t parameter_count, const double box_min[3],
                                              const double box_max[3], size_t nx, size_t ny,
                                              size_t nz, int threads, double* out);

/** The coordinate of grid index i of n along the axis from lo to hi, by the formula above. */
ZEMBRA_BATCH_API double zembra_batch_grid_coordinate(double lo, double hi, size_t i, size_t n);

/** The message for the calling thread's last call: "" after a success. Never null. */
ZEMBRA_BATCH_API const char* zembra_batch_last_error(void);

/** Nonzero when this build and CPU can run `isa` (a ZembraBatchIsa other than AUTO). */
ZEMBRA_BATCH_API int zembra_batch_isa_supported(int isa);

/** Makes every later call use `isa`, or the CPU's best for ZEMBRA_ISA_AUTO (for tests and
 * benchmarks). */
ZEMBRA_BATCH_API int zembra_batch_force_isa(int isa);

/** The instruction set evaluations use now (never ZEMBRA_ISA_AUTO). */
ZEMBRA_BATCH_API int zembra_batch_active_isa(void);

/** A short name for `isa` ("sse2", "avx2", ...); "unknown" for other values. */
ZEMBRA_BATCH_API const char* zembra_batch_isa_name(int isa);

#ifdef __cplusplus
}
#endif

#endif /* ZEMBRA_BATCH_H */
