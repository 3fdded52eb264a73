/* The toolkit for a JavaScript host (the viewer's Web Worker, Node): mesh a
 * shape, encode the mesh as STL or PLY, slice the field. Plain C calls over
 * the module's memory; each call keeps its result in the module until the
 * next call of its kind, and the accessors read it there.
 *
 * Every call that works returns ZEMBRA_WEB_OK; otherwise one of the other
 * codes, with a one-line message in zembra_web_error() (the toolkit's own
 * messages for bad input, in JavaScript's terms). A failed call leaves the
 * previous result as it was.
 *
 * Every array comes with its length, which the call checks: a shape's name
 * is `shape_bytes` bytes of UTF-8 (a NUL among them is part of the name, so
 * no such shape), `parameters` holds `parameter_count` doubles, and `box`
 * is null with `box_count` 0 (the shape's default box, its figure), one
 * double naming the default box to take (0 figure, 1 fit: the figure at
 * these parameters alone, 2 solid: the whole solid, Oct's detached bar
 * too), or 6 doubles, xmin ymin zmin xmax ymax zmax. Mesh and slice records
 * hold "outside_box": a one-line warning when inside points of the solid
 * lie (or may lie) outside the box used, else "".
 *
 * Cancellation: zembra_web_cancel_flag() is one byte of the module's memory.
 * Each meshing or slicing call clears it when it starts and checks it
 * between small pieces of work; a host that sets it to 1 meanwhile (from the
 * progress callback, or from another thread through shared memory) gets
 * ZEMBRA_WEB_CANCELLED soon after. Progress: while a call runs, the module
 * calls Module.onProgress(fraction) when the host has set it. */
#ifndef ZEMBRA_WASM_WEB_API_H
#define ZEMBRA_WASM_WEB_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ZEMBRA_WEB_OK = 0,
  ZEMBRA_WEB_BAD_INPUT = 1,    /* unknown shape, bad parameters, box or resolution */
  ZEMBRA_WEB_CANCELLED = 2,    /* the cancel flag was set */
  ZEMBRA_WEB_OUT_OF_MEMORY = 3 /* the module could not get the memory */
};

/* The eleven shapes as JSON: [{"name": "FOct", "short": "oct", "parameters":
 * ["t"], "description": "...", "models": ["FOct"]}, ...], in the order of
 * `zembra list`: the four models, then the morphs. */
const char* zembra_web_shapes(void);

/* The message of the last call that failed. */
const char* zembra_web_error(void);

/* The cancellation flag (see above). */
volatile uint8_t* zembra_web_cancel_flag(void);

/* The default box of the shape (by export or short name) with its
 * parameters into box[6] (xmin ymin zmin xmax ymax zmax). */
int zembra_web_default_box(const char* shape, int shape_bytes, const double* parameters,
                           int parameter_count, double* box);

/* Meshes the shape inside `box` at `resolution` cells along the box's
 * longest side, on one thread: adaptive with `*tolerance` (model units; a
 * null pointer for a tenth of a cell), or uniform when `uniform` is nonzero
 * (then with no tolerance). `up` 1 turns the mesh z up, (x, y, z) to
 * (x, -z, y) (0: y up, as the models stand); then the coordinates are
 * multiplied by `*scale`, or scaled to `*height` along the up axis (null
 * pointers: neither). */
int zembra_web_mesh(const char* shape, int shape_bytes, const double* parameters,
                    int parameter_count, const double* box, int box_count, int resolution,
                    const double* tolerance, int uniform, int up, const double* scale,
                    const double* height);

/* The last mesh: vertex positions (x, y, z in single precision, as the STL
 * and PLY files store them), unit vertex normals from the exact gradient
 * (three floats a vertex, as PLY stores them), triangles (three vertex indices each, wound
 * counter-clockwise seen from outside), and its numbers as JSON:
 * {"triangles", "vertices", "evaluations", "values", "enclosures",
 * "gradients", "cells_visited", "dense_grid_points", "cells": [nx, ny, nz],
 * "resolution", "seconds", "box": [6 numbers], "tolerance", "max_error",
 * "leaves_by_size": [6 counts], "components", "euler_characteristic",
 * "outside_box"}. */
uint32_t zembra_web_mesh_vertex_count(void);
const float* zembra_web_mesh_positions(void);
const float* zembra_web_mesh_normals(void);
uint32_t zembra_web_mesh_triangle_count(void);
const uint32_t* zembra_web_mesh_triangles(void);
const char* zembra_web_mesh_stats(void);

/* The last mesh's file: format 0 is binary STL, 1 binary PLY; the bytes are
 * then at zembra_web_bytes(), zembra_web_byte_count() of them. */
int zembra_web_encode_mesh(int format);
const uint8_t* zembra_web_bytes(void);
uint32_t zembra_web_byte_count(void);

/* The field on the plane `axis` (0 x, 1 y, 2 z) = `at` through `box` (or the
 * default box), width × height pixels fitted to the box as `zembra slice`
 * fits them: with `rgba` set, the toolkit's slice picture (RGBA bytes, rows
 * from the top); otherwise the field values (doubles) at the pixels'
 * centres. The picture's corners in model space and its numbers come as
 * JSON: {"top_left": [3], "top_right": [3], "bottom_left": [3],
 * "magnitude" (the largest |value|), "values" (evaluations), "seconds",
 * "box": [6]}. */
int zembra_web_slice(const char* shape, int shape_bytes, const double* parameters,
                     int parameter_count, const double* box, int box_count, int axis, double at,
                     int width, int height, int rgba);
const uint8_t* zembra_web_slice_rgba(void);
const double* zembra_web_slice_values(void);
const char* zembra_web_slice_info(void);

#ifdef __cplusplus
}
#endif

#endif
