// Where a solid lies, found by interval enclosures: the cells of a region
// whose enclosure admits inside points, and the box around them. The default
// boxes of extrapolated morphs and the pictures' framing both come from here.
#pragma once

#include <cstdint>
#include <optional>

#include "toolkit/core/box.h"
#include "toolkit/core/work.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit {

/// What BoundSolid found.
struct SolidBound {
  std::optional<Box3> box;  ///< the bound; none when no cell admits inside points
  bool complete = true;     ///< false when the budget ran out before the search ended
};

/// The box around every cell of `region`, split `depth` levels deep, whose
/// enclosure admits inside points, using at most `budget` enclosures. The
/// field must have enclosures. Every inside point of the region lies in the
/// bound when the search is complete. Throws Cancelled soon after
/// work.cancel is set (it reports no progress).
SolidBound BoundSolid(const FieldSource& field, const Box3& region, int depth, std::int64_t budget,
                      const WorkControl& work = {});

/// Whether a solid has inside points beyond a box.
enum class Beyond {
  kNone,     ///< enclosures rule out every inside point beyond the box
  kMay,      ///< neither proven nor ruled out within the search's work
  kProven,   ///< a point beyond the box is inside
  kUnknown,  ///< the field has values only: no search
};

/// Whether the field has inside points within `region` but outside `box`:
/// a depth-first enclosure search over the region less the box (six slabs,
/// the box's faces outside), which stops at the first inside point proven
/// (a cell's enclosure wholly inside, or its centre's value) and otherwise
/// when every cell is ruled out; cells smaller than a 512th of the box's
/// longest side are split no further, and each slab takes at most a fixed
/// number of enclosures, so the work is bounded and the answer does not
/// depend on the threads. Cancelled as BoundSolid is.
Beyond FindInsideBeyond(const FieldSource& field, const Box3& box, const Box3& region,
                        const WorkControl& work = {});

/// The part of `box` the pictures frame: the solid's bound within it to a
/// thirty-second of the box (the whole box for a field with values only, or
/// when no bound is found), so that a small solid fills the picture.
/// Cancelled as BoundSolid is.
Box3 FramingBox(const FieldSource& field, const Box3& box, const WorkControl& work = {});

}  // namespace zembra::toolkit
