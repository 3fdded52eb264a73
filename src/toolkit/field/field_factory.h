// Field sources for a shape with its parameters: the built-in generic code
// (values, interval enclosures, exact gradients), a library loaded the way a
// host loads it (values only), or the built-in code restricted to values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/field/field_source.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {

/// The project's own code for the shape: values with the export's bits,
/// enclosures and exact gradients. Parameters must have passed CheckParameters.
std::unique_ptr<FieldSource> MakeBuiltinFieldSource(const ShapeInfo& shape,
                                                    std::vector<double> parameters);

/// The shape's export from the library at `library_path`, loaded with dlopen
/// and found by name, called with a HostShapeRecord that points at the
/// parameters. Values only. Throws UsageError when the library cannot be
/// loaded or lacks the export.
std::unique_ptr<FieldSource> MakeLibraryFieldSource(const std::string& library_path,
                                                    const ShapeInfo& shape,
                                                    std::vector<double> parameters);

/// The same values as `source` with enclosures and gradients hidden, so that
/// samplers take the values-only path (as for a loaded library).
std::unique_ptr<FieldSource> MakeValuesOnlyFieldSource(std::unique_ptr<FieldSource> source);

/// The library's source when `library_path` is not empty, the built-in one otherwise.
std::unique_ptr<FieldSource> MakeFieldSource(const ShapeInfo& shape, std::vector<double> parameters,
                                             const std::string& library_path);

}  // namespace zembra::toolkit
