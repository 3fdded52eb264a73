/* An example host: loads the zembra library by path, finds the exports by
 * name, and prints each model's value at a few points (negative inside). */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "zembra.h"

/* The order here sets the columns: the heading and each row walk this same array. */
static const char* const kModels[] = {"FOct", "FRobot", "FRob_let", "FNihon"};

static const Point3 kPoints[] = {
    {0.0, 0.0, 0.0}, {0.0, 0.45, 0.0}, {0.2, -0.3, 0.1}, {1.0, 1.0, 1.0}};

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libzembra.so.1";
  /* RTLD_NOW resolves the library's undefined functions here, so a missing one fails at load
     rather than at a later call. */
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "zembra-example-host: cannot load %s: %s\n", path, dlerror());
    return 2;
  }

  printf("%-22s", "point");
  for (size_t m = 0; m < sizeof kModels / sizeof kModels[0]; ++m) printf("%24s", kModels[m]);
  printf("%24s\n", "FMeta4(0.5,0.5)");

  const double parameters[2] = {0.5, 0.5};
  /* Points at the local array, which has to outlive the calls. With s = u = 0.5 each corner model
     weighs 0.5 * 0.5 = 0.25. */
  HostShapeRecord record = {{0}, parameters};
  ZembraFieldFunction meta4 = (ZembraFieldFunction)dlsym(library, "FMeta4");
  for (size_t p = 0; p < sizeof kPoints / sizeof kPoints[0]; ++p) {
    char label[64];
    /* Formatted into a buffer first so the whole triple can be padded as one column. */
    snprintf(label, sizeof label, "(%g, %g, %g)", kPoints[p].x, kPoints[p].y, kPoints[p].z);
    printf("%-22s", label);
    for (size_t m = 0; m < sizeof kModels / sizeof kModels[0]; ++m) {
      ZembraFieldFunction field = (ZembraFieldFunction)dlsym(library, kModels[m]);
      if (!field) {
        fprintf(stderr, "zembra-example-host: %s lacks the export %s\n", path, kModels[m]);
        return 2;
      }
      /* The plain exports never read the record, so null will do; 17 significant digits identify a
         double exactly. */
      printf("%24.17g", field(NULL, &kPoints[p]));
    }
    printf("%24.17g\n", meta4 ? meta4(&record, &kPoints[p]) : 0.0);
  }
  /* Comes after the last call, as the looked-up function pointers may dangle once the library is
     unloaded. */
  dlclose(library);
  return 0;
}
