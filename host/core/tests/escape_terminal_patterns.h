// The terminal plug-in's 44 escape patterns, in registration order: the
// realistic pattern set for the receive-path tests, fuzz target and
// benchmark.
#pragma once

#include <array>

namespace escfake {

inline constexpr std::array<const char*, 44> kTerminalPatterns = {
    "<ESC>[H",
    "<27>[{N};{N}H",
    "<27>[{N}A",
    "<27>[A",
    "<27>[{N}B",
    "<27>[B",
    "<27>[{N}C",
    "<27>[C",
    "<27>[{N}D",
    "<27>[D",
    "<ESC>[{N};{N}f",
    "<ESC>[s",
    "<ESC>[u",
    "<ESC>D",
    "<ESC>M",
    "<ESC>H",
    "<ESC>[g",
    "<ESC>[3g",
    "<ESC>[K",
    "<ESC>[0K",
    "<ESC>[1K",
    "<ESC>[2K",
    "<ESC>[J",
    "<ESC>[0J",
    "<ESC>[1J",
    "<ESC>[2J",
    "<ESC>[i",
    "<ESC>[1i",
    "<ESC>[{N};<34>{X}<34>p",
    "<ESC>[{N}m",
    "<ESC>[{N};{X}m",
    "<27><8>L0<term>",
    "<27><8>L1<term>",
    "<27><8>L1 {X}<term>",
    "<27><8>SIZE {N},{N}<term>",
    "<27><8>NS<TERM>",
    "<27><8>CS<TERM>",
    "<27><8>FKEY {x};{x}<TERM>",
    "<31>HELPBOX {n} {n},{n},{n},{n} {x}<31>",
    "<31>HELPBOX {n} HIDE<31>",
    "<31>KB {X},{X}<31>",
    "<31>KB Clear<31>",
    "<31>REMOTE [{X}] \"{X}\"<31>",
    "<31>REMOTE CLEAR<31>",
};

} // namespace escfake
