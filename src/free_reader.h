// Free-format requests: values for a list of items from standard input or the open text file.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "text_file.h"

enum class ItemKind : uint8_t { I4, I8, Text };

struct Item {
  ItemKind kind;
  void* place;
};

inline Item item(int32_t& v) { return {ItemKind::I4, &v}; }
inline Item item(int64_t& v) { return {ItemKind::I8, &v}; }
inline Item item(TextBuffer& t) { return {ItemKind::Text, &t}; }

// One request: starts on the next record, fills the items in order; an item without a value
// keeps what it held. Returns true when the source ended before every item had a value,
// which only a caller that handles the end sees; without handling it is a fatal failure.
bool read_free(Source& s, std::initializer_list<Item> items, bool handle_end);
