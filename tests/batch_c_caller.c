/* The batch header compiled as C, and a C host's calls through it. */
#include "zembra/batch.h"

/* FRobot at three points, by name, into out; returns the status. */
int batch_c_caller_robot(double out[3]) {
  const double x[3] = {0.0, 0.1, 5.0};
  const double y[3] = {0.0, 0.2, 5.0};
  const double z[3] = {0.45, 0.0, 5.0};
  const int robot = zembra_batch_export_id("FRobot");
  return zembra_batch_evaluate(robot, NULL, 0, 3, x, y, z, out);
}
