/* Links against the installed zembra and checks one value of each kind. */
#include <stdio.h>
#include <zembra.h>

int main(void) {
  const Point3 origin = {0.0, 0.0, 0.0};
  const double t[1] = {0.5};
  HostShapeRecord record = {{0}, t};
  const double oct = FOct(NULL, &origin);
  const double morph = FMeta2CR(&record, &origin);
  printf("FOct(0,0,0) = %.17g, FMeta2CR(0.5; 0,0,0) = %.17g\n", oct, morph);
  return oct < 0.0 && morph < 0.0 ? 0 : 1;
}
