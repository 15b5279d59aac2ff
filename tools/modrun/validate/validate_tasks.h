// The check tasks of modrun validate, one function each, by the file it lives
// in. The check table (checks.table) gives each task its name and the rows
// it reports, and declares its function too.
#pragma once

#include "child_process.h"
#include "validate_run.h"

namespace modrun {
namespace validate {

// validate_identity.cpp: the exports, the module's texts, the pin descriptions
void CheckLoad(Context& c);
void CheckIdentity(Context& c);
void CheckPins(Context& c);

// validate_lifecycle.cpp: make, open and close, instances at once, the GUI
// beside the audio, closes without an open
void CheckCycles(Context& c);
void CheckInstances(Context& c);
void CheckGuiAndAudio(Context& c);
void CheckCloseUnopened(Context& c);

// validate_processing.cpp: every block size and rate, and the real-time rules
void CheckProcessing(Context& c);
// validate_buffers.cpp: the memory the host lends
void CheckBuffers(Context& c);
void CheckInputReads(Context& c);
// validate_latitude.cpp: the rate and block size set at any time
void CheckLatitude(Context& c);
// validate_instances.cpp: instances in turns against each alone
void CheckInstancesAlone(Context& c);
// validate_protocol.cpp: the routine information, sends only inside calls
void CheckProtocol(Context& c);

// validate_invariants.cpp: what any sound module keeps, on a time axis
// (validate_axis.h): splits and sizes, the rate, the clock, input edges,
// reproducibility
void CheckSplits(Context& c);
void CheckRate(Context& c);
void CheckClock(Context& c);
void CheckInputEdges(Context& c);
void CheckReproducible(Context& c);
// validate_truth.cpp: statuses, sleep and MIDI out say what the module does
void CheckStatusesAndMidi(Context& c);

// validate_edge_cases.cpp: the host's edge cases
void CheckNullCallback(Context& c);
void CheckPinCountShort(Context& c);
void CheckPinCountBeyond(Context& c);
void CheckHostVersions(Context& c);
void CheckNoSharedBlock(Context& c);

// validate_gui.cpp: paints, mouse scripts and the close
void CheckGui(Context& c);

// What the module leaves behind, and what the reference host records of its
// manners: validate_state.cpp, validate_heap.cpp, validate_gui_life.cpp,
// validate_texts.cpp
void CheckProcessorState(Context& c);
void CheckHeap(Context& c);
void CheckGuiLife(Context& c);
void CheckModulesAtOnce(Context& c);
void CheckDescriptionTexts(Context& c);
// validate_hygiene.cpp: opcodes the interface does not define
void CheckUndefinedOpcodes(Context& c);
// validate_lent_texts.cpp: the texts the host lends the GUI
void CheckLentTexts(Context& c);

}  // namespace validate
}  // namespace modrun
