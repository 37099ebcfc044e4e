#pragma once
// The component records of the fixture scene "fx": one of every family the
// objects header writes.

#include <vector>

#include "codegen/object_props.hpp"

namespace qenc::test {

std::vector<codegen::ObjectProps> fixture_objects();

}  // namespace qenc::test
