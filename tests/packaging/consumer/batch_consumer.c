/* Links against the installed zembra and zembra_batch: a batch of points gives
 * the scalar export's values. */
#include <stdio.h>
#include <string.h>
#include <zembra.h>
#include <zembra/batch.h>

int main(void) {
  const double x[3] = {0.0, 0.2, 1.0}, y[3] = {0.0, -0.3, 1.0}, z[3] = {0.0, 0.1, 1.0};
  double out[3];
  const int id = zembra_batch_export_id("FRobot");
  if (zembra_batch_evaluate(id, NULL, 0, 3, x, y, z, out) != ZEMBRA_BATCH_OK) {
    fprintf(stderr, "%s\n", zembra_batch_last_error());
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    const Point3 point = {x[i], y[i], z[i]};
    const double scalar = FRobot(NULL, &point);
    if (memcmp(&scalar, &out[i], sizeof scalar) != 0) return 1;
  }
  printf("zembra_batch (%s) agrees with FRobot\n",
         zembra_batch_isa_name(zembra_batch_active_isa()));
  return 0;
}
