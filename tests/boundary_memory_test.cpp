// Nothing written, nothing over-read: the host's records in read-only pages,
// fenced by pages that fault on any touch.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "support/linked_exports.h"

namespace zembra::testing {
namespace {

// Three pages: [fence | readable | fence]. The fences are PROT_NONE.
class FencedPages {
 public:
  FencedPages() {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* base =
        mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<unsigned char*>(base);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + 2 * page_, page_, PROT_NONE);
  }
  ~FencedPages() { munmap(base_, 3 * page_); }
  FencedPages(const FencedPages&) = delete;
  FencedPages& operator=(const FencedPages&) = delete;

  unsigned char* Start() { return base_ + page_; }    // first readable byte
  unsigned char* End() { return base_ + 2 * page_; }  // one past the last
  void SealReadOnly() { ASSERT_EQ(mprotect(Start(), page_, PROT_READ), 0); }

 private:
  std::size_t page_ = 0;
  unsigned char* base_ = nullptr;
};

TEST(BoundaryMemory, ExportsReadOnlyWhatTheyMustAndWriteNothing) {
  // Record: its host bytes 0 to 23 in the fence before the readable page, so
  // that only `parameters` can be read.
  FencedPages record_pages;
  auto* record = reinterpret_cast<HostShapeRecord*>(record_pages.Start() - 24);
  // Parameters: one double (FMeta2) or two (FMeta4) ending at the fence.
  FencedPages one_parameter;
  FencedPages two_parameters;
  auto* t = reinterpret_cast<double*>(one_parameter.End()) - 1;
  auto* su = reinterpret_cast<double*>(two_parameters.End()) - 2;
  *t = 0.375;
  su[0] = 0.25;
  su[1] = 0.625;
  FencedPages point_pages;
  auto* point = reinterpret_cast<Point3*>(point_pages.End()) - 1;
  *point = Point3{0.2, -0.3, 0.1};
  one_parameter.SealReadOnly();
  two_parameters.SealReadOnly();
  point_pages.SealReadOnly();

  const double* const parameter_arrays[] = {t, su};
  for (const ExportName& entry : kExportNames) {
    const HostShapeRecord* passed = nullptr;
    if (entry.parameter_count > 0) {
      std::memcpy(&record->parameters, &parameter_arrays[entry.parameter_count - 1],
                  sizeof(const double*));
      passed = record;
    }
    record_pages.SealReadOnly();
    const double value = LinkedExport(entry.name)(passed, point);
    EXPECT_EQ(value, value) << entry.name << " gave NaN";
    ASSERT_EQ(mprotect(record_pages.Start(), static_cast<std::size_t>(sysconf(_SC_PAGESIZE)),
                       PROT_READ | PROT_WRITE),
              0);
  }
  EXPECT_EQ(*t, 0.375);
  EXPECT_EQ(su[0], 0.25);
  EXPECT_EQ(su[1], 0.625);
  EXPECT_EQ(point->x, 0.2);
}

}  // namespace
}  // namespace zembra::testing
