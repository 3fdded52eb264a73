/*
 * zembra: exact implicit shape fields.
 *
 * A host loads this library, finds the eleven exports below by name and calls
 * them with a point. Every call returns one double: negative inside the shape,
 * zero on its surface, positive outside. The value is defined to the last bit
 * by operation-by-operation IEEE double rounding and is the same on every
 * platform the library is built for.
 *
 * The contract a host relies on:
 *  - Plain exports (FOct, FRobot, FRob_let, FNihon) read only the point; the
 *    record may be anything, a null pointer included.
 *  - The FMeta2 exports read record->parameters[0] (t); FMeta4 reads
 *    parameters[0] (s) and parameters[1] (u). Nothing else of the record is
 *    read, and no further element of the array.
 *  - Nothing is ever written through either pointer, nothing is kept between
 *    calls, and every export may be called from any number of threads at once.
 *  - Arguments are not checked. Infinite or NaN coordinates give NaN. A NaN
 *    parameter is neither 0 nor 1, so it takes no shortcut: it enters the blend
 *    formula and the result is NaN.
 *  - Parameters are compared with 0 and 1 exactly (either zero counts as 0)
 *    and never clamped: values outside [0, 1] extrapolate.
 */
#ifndef ZEMBRA_H
#define ZEMBRA_H

#include <stddef.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZEMBRA_CALL __cdecl
#else
#define ZEMBRA_CALL
#endif

#if defined(_WIN32)
#if defined(ZEMBRA_BUILDING_LIBRARY)
#define ZEMBRA_API __declspec(dllexport)
#else
#define ZEMBRA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEMBRA_API __attribute__((visibility("default")))
#else
#define ZEMBRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** A point of the host's model space; read through a pointer, never written. */
typedef struct Point3 {
  double x; /**< byte offset 0 */
  double y; /**< byte offset 8 */
  double z; /**< byte offset 16 */
} Point3;

/**
 * The host's record for the shape it evaluates. The host owns and fills it;
 * the library reads `parameters` (at byte offset 24, in 32- and 64-bit builds
 * alike) and nothing else.
 */
typedef struct HostShapeRecord {
  unsigned char host_fields[24]; /**< the host's own; never read */
  const double* parameters;      /**< t, or s and u, of the morph exports */
} HostShapeRecord;

#if defined(__cplusplus)
#define ZEMBRA_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZEMBRA_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

ZEMBRA_STATIC_ASSERT(offsetof(Point3, x) == 0, "Point3.x at byte 0");
ZEMBRA_STATIC_ASSERT(offsetof(Point3, y) == 8, "Point3.y at byte 8");
ZEMBRA_STATIC_ASSERT(offsetof(Point3, z) == 16, "Point3.z at byte 16");
ZEMBRA_STATIC_ASSERT(sizeof(Point3) == 24, "Point3 is three doubles");
ZEMBRA_STATIC_ASSERT(offsetof(HostShapeRecord, parameters) == 24,
                     "HostShapeRecord.parameters at byte 24");

/** The signature every export shares, for hosts that look exports up by name. */
typedef double(ZEMBRA_CALL* ZembraFieldFunction)(const HostShapeRecord* record,
                                                 const Point3* point);

/* Two-model morphs: t = parameters[0]; t = 0 gives the first model, t = 1 the second. */
ZEMBRA_API double ZEMBRA_CALL FMeta2CL(const HostShapeRecord* record,
                                       const Point3* point); /* Oct to Rob_let */
ZEMBRA_API double ZEMBRA_CALL FMeta2CN(const HostShapeRecord* record,
                                       const Point3* point); /* Oct to Nihon */
ZEMBRA_API double ZEMBRA_CALL FMeta2CR(const HostShapeRecord* record,
                                       const Point3* point); /* Oct to Robot */
ZEMBRA_API double ZEMBRA_CALL FMeta2NL(const HostShapeRecord* record,
                                       const Point3* point); /* Nihon to Rob_let */
ZEMBRA_API double ZEMBRA_CALL FMeta2NR(const HostShapeRecord* record,
                                       const Point3* point); /* Nihon to Robot */
ZEMBRA_API double ZEMBRA_CALL FMeta2RL(const HostShapeRecord* record,
                                       const Point3* point); /* Robot to Rob_let */

/* Four-model morph: s = parameters[0], u = parameters[1]; corners (0,0) Oct,
 * (1,0) Robot, (0,1) Nihon, (1,1) Rob_let, bilinear in between. */
ZEMBRA_API double ZEMBRA_CALL FMeta4(const HostShapeRecord* record, const Point3* point);

/* Plain models: the record is not read and may be null. */
ZEMBRA_API double ZEMBRA_CALL FNihon(const HostShapeRecord* record, const Point3* point);
ZEMBRA_API double ZEMBRA_CALL FOct(const HostShapeRecord* record, const Point3* point);
ZEMBRA_API double ZEMBRA_CALL FRob_let(const HostShapeRecord* record, const Point3* point);
ZEMBRA_API double ZEMBRA_CALL FRobot(const HostShapeRecord* record, const Point3* point);

#ifdef __cplusplus
}
#endif

#endif /* ZEMBRA_H */
