/* A shared library whose exports misbehave, for the command's tests: FOct
 * is NaN everywhere, FRobot NaN where x > 0 (a ball elsewhere), FNihon
 * crashes and FRob_let never returns. */
#include <math.h>
#include <signal.h>
#include <unistd.h>

#include "zembra.h"

double FOct(const HostShapeRecord* record, const Point3* point) {
  (void)record;
  (void)point;
  return NAN;
}

double FRobot(const HostShapeRecord* record, const Point3* point) {
  (void)record;
  if (point->x > 0) return NAN;
  return point->x * point->x + point->y * point->y + point->z * point->z - 0.25;
}

double FNihon(const HostShapeRecord* record, const Point3* point) {
  (void)record;
  (void)point;
  raise(SIGSEGV);
  return 0;
}

double FRob_let(const HostShapeRecord* record, const Point3* point) {
  (void)record;
  (void)point;
  for (;;) pause();
}
