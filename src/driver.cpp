/*
 * Drives a whole run. run_analysis sets the floating-point mode, calls catch_signals and hands a
 * fresh Run on standard streams to run_steps, which calls every step in a fixed order, each
 * reading what earlier ones filled in. ask_parameters holds the dialogue: each answer is echoed
 * through a fixed layout, and the sex and birth-year criteria are read only when the reference
 * file is answered no.
 */
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "ancestor_list.h"
#include "arrays.h"
#include "columns.h"
#include "fixed_writer.h"
#include "free_reader.h"
#include "free_writer.h"
#include "ordering.h"
#include "pedigree_file.h"
#include "propagation.h"
#include "reference.h"
#include "result_files.h"
#include "statistics.h"
#include "stop.h"

namespace {

const Layout kStartLine = parse_layout("(\"Date and time of start : \",A)");
const Layout kAskPedigree = parse_layout("(/,/,\"Type name of pedigree file\")");
const Layout kEchoPedigree = parse_layout("(\"Input file :\",A)");
const Layout kEchoAncestors = parse_layout("(\" File name of contributing ancestors: \",A)");
const Layout kEchoReference = parse_layout("(\" File name of the reference population: \",A)");
const Layout kEchoCriteria = parse_layout(
    "(\" Sex of the reference population: \",I6,/,\" Birth year min max            : \",2I5)");
const Layout kAskOutput = parse_layout("(/,\"Type name of output file\")");
const Layout kEchoOutput = parse_layout("(\"Output file :\",A)");

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void set_no(TextBuffer& t) {
  std::memset(t, ' ', kTextLen);
  t[0] = 'n';
  t[1] = 'o';
}

}  // namespace

void set_float_mode() {
#if defined(__x86_64__) || defined(__i386__)
  // 0x8040 sets two MXCSR bits: flush-to-zero (bit 15) and denormals-are-zero (bit 6).
  _mm_setcsr(_mm_getcsr() | 0x8040);
#elif defined(__aarch64__)
  uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= uint64_t{1} << 24;  // FZ
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

void date_text(TextBuffer& jour, std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  // The % 7 and % 12 keep both table lookups in range. The format gives weekday, month, a
  // space-padded day, the time and a four-digit year, 24 characters for years 1000 to 9999.
  int n = std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[tm.tm_wday % 7],
                        kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                        tm.tm_year + 1900);
  // If snprintf fails, nothing is copied. The length is clipped to 63, so the copy never goes past
  // the end of text.
  if (n < 0) n = 0;
  size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  std::memset(jour, ' ', kTextLen);
  std::memcpy(jour, text, len);
}

void start_run(Run& r, std::time_t now) {
  // A name never given (an answer that is only a slash) is echoed as blanks.
  for (TextBuffer* t : {&r.STR, &r.STANC, &r.STREF, &r.STS}) std::memset(*t, ' ', kTextLen);
  date_text(r.JOUR, now);
  write_fixed(r.io.out, kStartLine, {fv_text(r.JOUR)});
  // These presets are set before the dialogue, which overwrites them only when it reads the
  // criteria.
  r.SEXREF = 2;
  r.ANNMIN = 2015;
}

void ask_parameters(Run& r) {
  Trace t("ask_parameters");
  Records& io = r.io;
  write_fixed(io.out, kAskPedigree, {});
  read_free(io.in, {item(r.STR)}, false);
  write_fixed(io.out, kEchoPedigree, {fv_text(r.STR)});
  write_free(io.out, {free_text("File name of contributing ancestors ?")});
  read_free(io.in, {item(r.STANC)}, false);
  write_fixed(io.out, kEchoAncestors, {fv_text(r.STANC)});
  write_free(io.out, {free_text("File name of the reference population (no=no file)")});
  read_free(io.in, {item(r.STREF)}, false);
  if (!is_no(r.STREF)) {
    write_fixed(io.out, kEchoReference, {fv_text(r.STREF)});
  } else {
    write_free(io.out, {free_text(" Sex, birth year start and end")});
    read_free(io.in, {item(r.SEXREF), item(r.ANNMIN), item(r.NUMF)}, true);
    // A sex outside 0 to 2 falls back to 2. An end year below the start pulls the start down to
    // it: start 2015 and end 2010 echo as 2010 2010.
    if (r.SEXREF < 0 || r.SEXREF > 2) r.SEXREF = 2;
    if (r.NUMF < r.ANNMIN) r.ANNMIN = r.NUMF;
    write_fixed(io.out, kEchoCriteria, {fv_int(r.SEXREF), fv_int(r.ANNMIN), fv_int(r.NUMF)});
  }
  // STS is preset to no before it is asked, so it reads as no whenever the read leaves it
  // untouched. A true return from read_free skips the echo.
  set_no(r.STS);
  write_fixed(io.out, kAskOutput, {});
  if (read_free(io.in, {item(r.STS)}, true)) return;
  write_fixed(io.out, kEchoOutput, {fv_text(r.STS)});
}

std::unique_ptr<Run> new_run(Records io) {
  auto r = std::make_unique<Run>();
  r->io = std::move(io);
  return r;
}

void initial_values(Run& r) {
  for (int64_t i = 1; i <= r.NANIM; ++i) {
    r.POP(i) = 0;
    r.PROB(i) = 0;
  }
}

// Both counts come before allocate_arrays, which sizes the arrays from NANIM and NANC.
// store_column(r, 0) needs the matrices and KEPT from keep_result_rows, and it copies the joint
// PROB before per_ancestor_passes, whose literal form overwrites PROB and NGEN.
void run_steps(Run& r) {
  start_run(r, std::time(nullptr));
  ask_parameters(r);
  count_pedigree(r);
  count_ancestors(r);
  allocate_arrays(r);
  load_pedigree(r);
  initial_values(r);
  order_pedigree(r);
  select_reference(r);
  load_ancestors(r);
  joint_pass(r);
  joint_statistics(r);
  keep_result_rows(r);
  store_column(r, 0);
  count_progeny_links(r);
  write_nodes_file(r);
  per_ancestor_passes(r);
  write_result_files(r);
  stop_run(r.io, 0);
}

void run_analysis() {
  Trace t("run_analysis");
  set_float_mode();
  catch_signals();
  Records io;
  init_records(io);
  // The Run takes ownership of the records from here on.
  std::unique_ptr<Run> run = new_run(std::move(io));
  run_steps(*run);
}
