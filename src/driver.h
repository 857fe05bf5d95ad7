// The run sequence and the parameter dialogue.
#pragma once
#include <ctime>

#include "run.h"

// The whole run, from the floating-point mode to the final stop; ends by unwinding with
// the exit status (RunEnd), 0 after a normal run.
[[noreturn]] void run_analysis();

// Every step of a run from the start line to the final stop, on streams the caller opened
// (a fuzz target gives it small in-memory ones); ends by unwinding, as run_analysis does.
[[noreturn]] void run_steps(Run& r);

// A run on the given streams, with every count at zero: run_analysis gives it standard input
// and output (init_records); a test, a fuzz target or a benchmark gives it streams of its own.
std::unique_ptr<Run> new_run(Records io);
// Flush-to-zero and denormals-are-zero for the rest of the process.
void set_float_mode();
// The 24-character date text, blank-padded to 128.
void date_text(TextBuffer& jour, std::time_t now);
// The start line with JOUR, then the presets of SEXREF and ANNMIN.
void start_run(Run& r, std::time_t now);
// The dialogue on standard input, with its echoes on standard output.
void ask_parameters(Run& r);
// Every animal out of the reference population, with a zero value.
void initial_values(Run& r);
