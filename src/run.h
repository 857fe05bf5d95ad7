// The run: every run-wide array, count and parameter, and the streams it reads and writes.
#pragma once
#include <cassert>
#include <cstdint>
#include <memory>

#include "text_file.h"

// The memory block of a run-wide array, from allocate_arrays.
struct FreeBlock {
  void operator()(void* p) const;
};
template <class T>
using Block = std::unique_ptr<T[], FreeBlock>;

// A run-wide array indexed from 1, as identifiers and positions are; allocated once.
template <class T>
struct Array {
  Block<T> data;
  int64_t size = 0;
  T& operator()(int64_t i) {
    assert(i >= 1 && i <= size);
    return data[i - 1];
  }
  const T& operator()(int64_t i) const {
    assert(i >= 1 && i <= size);
    return data[i - 1];
  }
};

// A result matrix: one row per animal that the result files receive (KEPT), columns 0 to
// NLOOP, each row's columns together as the writer reads them.
template <class T>
struct Matrix {
  Block<T> data;
  int64_t rows = 0, cols = 0;
  T* row(int64_t r) {
    assert(r >= 1 && r <= rows);
    return data.get() + (r - 1) * cols;
  }
  T& operator()(int64_t r, int64_t k) {
    assert(r >= 1 && r <= rows && k >= 0 && k < cols);
    return data[(r - 1) * cols + k];
  }
};

// The working memory of the per-ancestor passes, defined where they run (columns.cpp).
struct LaneWork;
struct FreeLaneWork {
  void operator()(LaneWork* w) const;
};

constexpr int64_t kMaxAncestorColumns = 500;  // ancestors propagated one by one at most
constexpr int32_t kMaxDepth = 32767;  // generation numbers are 2-byte integers
constexpr int32_t kTrue = -1;  // a logical flag: true stores every bit set

struct Run {
  Records io;

  // The dialogue's answers.
  TextBuffer JOUR{};   // date text of the start
  TextBuffer STR{};    // pedigree file
  TextBuffer STANC{};  // file of contributing ancestors
  TextBuffer STREF{};  // file of the reference population, or "no"
  TextBuffer STS{};    // output name, or "no"
  TextBuffer STSG{};   // name of the "_nodes" file
  TextBuffer STSN{};   // name of the "_ngen" file
  int32_t SEXREF = 2;
  int32_t ANNMIN = 2015;
  int32_t NUMF = 2020;

  // Counts.
  int64_t NANIM = 0;  // animals
  int64_t NANC = 0;   // listed ancestors, duplicates included
  int64_t NLOOP = 0;  // ancestors propagated one by one
  int32_t NREF = 0;   // members of the reference population
  int64_t NMEIO = 0;  // meioses of the joint propagation: up to twice NANIM

  // Per animal (PRC to NBGEN), per position (ORD), per ancestor (LIST).
  Array<int32_t> PRC, MRC, ORD;
  Array<double> PROB;
  Array<int16_t> ANN, SEX, NGEN;
  Array<int32_t> POP, NBGEN, LIST;
  Array<int32_t> KEPT;  // the animals whose rows the result files receive, in identifier order
  Matrix<float> PROBU;
  Matrix<int16_t> NGENU;
  std::unique_ptr<LaneWork, FreeLaneWork> lanes;  // taken when the passes have rows to fill
};
