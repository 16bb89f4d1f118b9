// State register of the core layer: every process-wide record of core/, with
// its owner (the only code that writes it), its readers and its lifetime.
//
// Module-private, owned and read by core/memory alone, not listed here as
// records: the region of small blocks and whether the system offers huge
// pages (made and read at the first allocation, kept to the process's end).
#include "core/branch_maps.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "core/pass_state.h"

// The one netlist being read or analysed.
// Owner: the native reader (input/entries, input/expansion) and the front
// end's translation of other netlist languages fill it; the run driver
// closes it; the scattering embedding and the conjugation (analysis/) extend
// it during the scattering pass. Readers: every layer.
// Lifetime: reset when a netlist opens, valid until the next one opens.
Netlist net;

// Symbols, units and kinds per branch, and the marks of the normalizing
// networks. Owner: build_branch_maps / mark_normalizing_nets (core/branch_maps),
// run by the analysis driver, the embedding and the conjugation; the
// formula set-up writes the entries of the port edges it names.
// Readers: topology (graph set-up), output (units, printing).
// Lifetime: rebuilt whenever the netlist tables change during an analysis.
BranchMaps maps;

// The analysis pass in progress. Owner: the analysis driver.
// Readers: branch maps, formula set-up, term store traces, split search.
// Lifetime: one pass.
PassState current_pass;

// Where each output channel goes, and who observes the messages as data.
// Owner: the engine's door (engine/engine.cpp), per call; the split search holds the message
// channel back while it stores a formula's terms and gives it back before
// it returns (out_hold). Readers: everything that prints. Lifetime: the run.
OutputChannels channels = {{stdout, stdout, stdout, stdout}, nullptr};

// Allocation failure injection and the memory budget of the term buffers.
// Owner: the tests (failure injection). Readers: core/memory. Lifetime: the run.
AllocHook alloc_hook = {0, false, 0};

// The memory budget of the term buffers and the bytes they hold.
// Owner: the program's main() sets the limit (the default, or the front
// end's --max-memory); core/memory counts. Readers: core/memory, the front
// end's messages. Lifetime: the run.
MemoryBudget memory_budget = {0, 0, 0, 0, false};
