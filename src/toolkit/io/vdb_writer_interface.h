/* The VDB writer module's interface: the one C function table between the
 * toolkit and the module that links OpenVDB (libzembra_vdb_writer.so),
 * which only a VDB output loads, so that no other work pays for binding
 * OpenVDB's symbols at start-up. Plain C types, so that the module and its
 * loader agree whatever each was compiled with; nothing here throws.
 * Change a field or a meaning and raise the version: a loader refuses a
 * module of any other version. */
#ifndef ZEMBRA_TOOLKIT_IO_VDB_WRITER_INTERFACE_H
#define ZEMBRA_TOOLKIT_IO_VDB_WRITER_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZEMBRA_VDB_WRITER_INTERFACE_VERSION 1u
/* The module's one exported symbol, a ZembraVdbWriterEntry. */
#define ZEMBRA_VDB_WRITER_ENTRY "zembra_vdb_writer_interface"

/* Per leaf: beyond the band outside, inside, or (0 and up) with values. */
#define ZEMBRA_VDB_OUTSIDE_LEAF (-1)
#define ZEMBRA_VDB_INSIDE_LEAF (-2)

/* A narrow band as the module reads it: grid point (i, j, k) lies at
 * origin + (i, j, k) · spacing; leaves of leaf_side³ points, leaf_kind per
 * leaf with x fastest; value(context, i, j, k) for the points of a leaf
 * that has values. */
typedef struct ZembraVdbBand {
  double origin[3];
  double spacing;
  int64_t counts[3];
  double background; /* k · spacing: outside beyond the band, negated inside */
  double tolerance;
  int64_t leaf_side;
  int64_t leaves[3];
  const int32_t* leaf_kind;
  const void* context;
  float (*value)(const void* context, int64_t i, int64_t j, int64_t k);
} ZembraVdbBand;

typedef struct ZembraVdbWriter {
  /* First, where a module of any version keeps it. */
  uint32_t interface_version;
  /* Writes the band as one level-set grid named grid_name to the regular
   * file at path. Returns 0, or else non-zero with a one-line reason (no
   * path in it) in message. */
  int (*write_level_set)(const ZembraVdbBand* band, const char* path, const char* grid_name,
                         char* message, size_t message_size);
} ZembraVdbWriter;

typedef const ZembraVdbWriter* (*ZembraVdbWriterEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
