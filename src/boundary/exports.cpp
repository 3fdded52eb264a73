// The eleven exports: read the host's records and evaluate the export's field
// for double (export_fields.h holds the field and the sign flip of each).
// Nothing else happens here, and nothing is written through the host's
// pointers; the plain models never touch the record.
#include "zembra.h"

#include "boundary/export_fields.h"

using zembra::ExportField;
using zembra::ExportId;

namespace {

inline double ExportAt(ExportId id, const double* parameters, const Point3* point) {
  return ExportField(id, point->x, point->y, point->z, parameters);
}

}  // namespace

extern "C" {

ZEMBRA_API double ZEMBRA_CALL FMeta2CL(const HostShapeRecord* record, const Point3* point) {
  return ExportAt(ExportId::kMeta2CL, record->parameters, point);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2CN(const HostShapeRecord* record, const Point3* point) {
  return ExportAt(ExportId::kMeta2CN, record->parameters, point);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2CR(const HostShapeRecord* record, const Point3* point) {
  return ExportAt(ExportId::kMeta2CR, record->parameters, point);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2NL(const HostShapeRecord* record, const Point3* point) {
  return ExportAt(ExportId::kMeta2NL, record->parameters, point);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2NR(const HostShapeRecord* record, const Point3* point) {
  return ExportAt(ExportId::kMeta2NR, record->parameters, point);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2RL(const HostShapeRecord* record, const Point3* point) {
  return ExportAt(ExportId::kMeta2RL, record->parameters, point);
}

ZEMBRA_API double ZEMBRA_CALL FMeta4(const HostShapeRecord* record, const Point3* point) {
  return ExportAt(ExportId::kMeta4, record->parameters, point);
}

ZEMBRA_API double ZEMBRA_CALL FNihon(const HostShapeRecord*, const Point3* point) {
  return ExportAt(ExportId::kNihon, nullptr, point);
}

ZEMBRA_API double ZEMBRA_CALL FOct(const HostShapeRecord*, const Point3* point) {
  return ExportAt(ExportId::kOct, nullptr, point);
}

ZEMBRA_API double ZEMBRA_CALL FRob_let(const HostShapeRecord*, const Point3* point) {
  return ExportAt(ExportId::kRobLet, nullptr, point);
}

ZEMBRA_API double ZEMBRA_CALL FRobot(const HostShapeRecord*, const Point3* point) {
  return ExportAt(ExportId::kRobot, nullptr, point);
}

}  // extern "C"
