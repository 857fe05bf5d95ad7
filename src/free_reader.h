// Free-format requests: values for a list of items from standard input or the open text file.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "text_file.h"

enum class ItemKind : uint8_t { I2, I4, I8, Text };

struct Item {
  ItemKind kind;
  void* place;
  // An item of a data record, named for the message: a record that leaves it without a
  // value (a null value, a slash first) is a fatal failure, not the previous record's value.
  const char* need = nullptr;
  const char* hint = nullptr;  // said after the name, e.g. how an unknown parent is written
};

// A dialogue answer: one left without a value keeps its preset.
inline Item item(int32_t& v) { return {ItemKind::I4, &v}; }
inline Item item(int64_t& v) { return {ItemKind::I8, &v}; }
inline Item item(TextBuffer& t) { return {ItemKind::Text, &t}; }
// An item that a data record must give.
inline Item needed(int32_t& v, const char* name, const char* hint = nullptr) { return {ItemKind::I4, &v, name, hint}; }
inline Item needed(int64_t& v, const char* name, const char* hint = nullptr) { return {ItemKind::I8, &v, name, hint}; }
inline Item needed(int16_t& v, const char* name) { return {ItemKind::I2, &v, name}; }

// One request: starts on the next record, fills the items in order; an item without a value
// keeps what it held, unless it is needed. A text value is a file name: one longer than its
// 128-character buffer is a fatal failure, not cut. Returns true when the source ended
// before every item had a value, which only a caller that handles the end sees; without
// handling it is a fatal failure. A quoted value still open at the end of input is a fatal
// failure in every request.
bool read_free(Source& s, std::initializer_list<Item> items, bool handle_end);
