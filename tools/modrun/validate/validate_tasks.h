// The check tasks that live in files of their own; the table in
// validate_checks.cpp lists them with the rest.
#pragma once

#include "child_process.h"
#include "validate_run.h"

namespace modrun {
namespace validate {

// processing, process entries, no allocation in process, no allocation in
// event hooks, finite outputs, no subnormal outputs, call time
void CheckProcessing(Context& c);
// output stretches, lent memory
void CheckBuffers(Context& c);
// input reads
void CheckInputReads(Context& c);
// host latitude
void CheckLatitude(Context& c);
// instances independent
void CheckInstancesAlone(Context& c);
// routine info, sends inside calls
void CheckProtocol(Context& c);

}  // namespace validate
}  // namespace modrun
