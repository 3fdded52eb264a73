// The eleven exports: read the host's records, call the field for double,
// and flip the sign (the host sees negative inside). Nothing else happens
// here, and nothing is written through the host's pointers.
#include "zembra.h"

#include "models/nihon.h"
#include "models/oct.h"
#include "models/rob_let.h"
#include "models/robot.h"
#include "morph/morph2.h"
#include "morph/morph4.h"

using namespace zembra;

extern "C" {

ZEMBRA_API double ZEMBRA_CALL FMeta2CL(const HostShapeRecord* record, const Point3* point) {
  return -MorphCL(point->x, point->y, point->z, record->parameters[0]);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2CN(const HostShapeRecord* record, const Point3* point) {
  return -MorphCN(point->x, point->y, point->z, record->parameters[0]);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2CR(const HostShapeRecord* record, const Point3* point) {
  return -MorphCR(point->x, point->y, point->z, record->parameters[0]);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2NL(const HostShapeRecord* record, const Point3* point) {
  return -MorphNL(point->x, point->y, point->z, record->parameters[0]);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2NR(const HostShapeRecord* record, const Point3* point) {
  return -MorphNR(point->x, point->y, point->z, record->parameters[0]);
}

ZEMBRA_API double ZEMBRA_CALL FMeta2RL(const HostShapeRecord* record, const Point3* point) {
  return -MorphRL(point->x, point->y, point->z, record->parameters[0]);
}

ZEMBRA_API double ZEMBRA_CALL FMeta4(const HostShapeRecord* record, const Point3* point) {
  const double* parameters = record->parameters;
  return -Meta4Field(point->x, point->y, point->z, parameters[0], parameters[1]);
}

ZEMBRA_API double ZEMBRA_CALL FNihon(const HostShapeRecord*, const Point3* point) {
  return -NihonField(point->x, point->y, point->z);
}

ZEMBRA_API double ZEMBRA_CALL FOct(const HostShapeRecord*, const Point3* point) {
  return -OctField(point->x, point->y, point->z);
}

ZEMBRA_API double ZEMBRA_CALL FRob_let(const HostShapeRecord*, const Point3* point) {
  return -RobLetField(point->x, point->y, point->z);
}

ZEMBRA_API double ZEMBRA_CALL FRobot(const HostShapeRecord*, const Point3* point) {
  return -RobotField(point->x, point->y, point->z);
}

}  // extern "C"
