// SPICE reader: a deck (title, cards, subcircuits, parameters, sources) read
// into the element-level circuit, subcircuits flattened and independent
// sources resolved into ports, shorts and opens.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "readers/circuit.h"
#include "readers/diagnostics.h"

// Reads the deck text of file into *circuit. The ports come from the command
// line (port[0], port[1], when given), else from V sources with portnum,
// else from the deck's one AC source and the one voltage it prints.
// Diagnostics are appended; returns false when one of them is an error.
bool spice_read(const std::string& file, const std::string& text, const PortOption port[2], Circuit* circuit,
                std::vector<Diagnostic>* diagnostics);

// The devices the reader knows, as its table lists them: a card's first
// letter and the engine's element kind its element becomes (nullptr: a V or
// I source, or a subcircuit instance).
std::vector<std::pair<char, const EntryKind*>> spice_devices();
