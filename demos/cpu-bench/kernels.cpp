/*
 * Four deterministic workloads, each of which fills a static array from a seeded Random, processes
 * it and folds the outcome into one 32-bit value. The data lives in file-level arrays that every
 * call overwrites, so a kernel carries nothing over from an earlier call but must not be
 * re-entered. crc32 and scan work on the caller's data and touch none of these arrays.
 */
#include "demos/cpu-bench/kernels.h"

namespace cpu_bench {

namespace {

struct Node {
  Node* next;
  uint32_t key;
};

// Merges two sorted lists.
Node* merge(Node* a, Node* b) {
  Node head{nullptr, 0};
  Node* tail = &head;
  while (a != nullptr && b != nullptr) {
    // Strictly less, so equal keys come from `a` first and keep their order.
    if (b->key < a->key) {
      tail->next = b;
      b = b->next;
    } else {
      tail->next = a;
      a = a->next;
    }
    tail = tail->next;
  }
  tail->next = a != nullptr ? a : b;
  return head.next;
}

// Cuts the first `n` nodes off `list`; returns the rest.
Node* split(Node* list, unsigned n) {
  // Stops on the n-th node; a list of n nodes or fewer stays whole and the rest is null.
  for (unsigned i = 1; list != nullptr && i < n; ++i) list = list->next;
  if (list == nullptr) return nullptr;
  Node* rest = list->next;
  list->next = nullptr;
  return rest;
}

Node nodes[kListNodes];
int32_t matrix_a[kMatrixSize][kMatrixSize], matrix_b[kMatrixSize][kMatrixSize], matrix_c[kMatrixSize][kMatrixSize];
uint8_t crc_bytes[kCrcBytes];
char text[kTextBytes];

}  // namespace

uint32_t list_sort(uint32_t seed) {
  Random random{seed};
  for (unsigned i = 0; i < kListNodes; ++i) {
    // The high half is used because the low bits of such a generator repeat with short periods.
    // Keys stay below 65536, so the weighted sum is at most 65535 x 20100 and cannot overflow.
    nodes[i].key = random.next() >> 16;
    nodes[i].next = i + 1 < kListNodes ? &nodes[i + 1] : nullptr;
  }
  Node* list = &nodes[0];
  // Sorted runs double each pass: 1, 2, 4 up to 128, eight passes for 200 nodes.
  for (unsigned width = 1; width < kListNodes; width *= 2) {
    Node head{list, 0};
    Node* tail = &head;
    Node* rest = list;
    while (rest != nullptr) {
      Node* left = rest;
      Node* right = split(left, width);
      // Both runs must be cut off before merge relinks their nodes; `right` may be null, and merge
      // then returns `left` unchanged.
      rest = split(right, width);
      tail->next = merge(left, right);
      while (tail->next != nullptr) tail = tail->next;
    }
    list = head.next;
  }
  uint32_t sum = 0, position = 1, last = 0;
  for (Node* n = list; n != nullptr; n = n->next, ++position) {
    if (n->key < last) return 0;
    last = n->key;
    sum += n->key * position;
  }
  // A lost or repeated node shows here: 200 nodes leave position at 201.
  return position == kListNodes + 1 ? sum : 0;
}

uint32_t matrix_product(uint32_t seed) {
  Random random{seed};
  for (unsigned i = 0; i < kMatrixSize; ++i)
    for (unsigned j = 0; j < kMatrixSize; ++j) {
      matrix_a[i][j] = static_cast<int32_t>(random.next() >> 24) - 128;
      matrix_b[i][j] = static_cast<int32_t>(random.next() >> 24) - 128;
    }
  for (unsigned i = 0; i < kMatrixSize; ++i)
    for (unsigned j = 0; j < kMatrixSize; ++j) {
      int32_t sum = 0;
      for (unsigned k = 0; k < kMatrixSize; ++k) sum += matrix_a[i][k] * matrix_b[k][j];
      matrix_c[i][j] = sum;
    }
  uint32_t result = 0;
  for (unsigned i = 0; i < kMatrixSize; ++i)
    for (unsigned j = 0; j < kMatrixSize; ++j) result += static_cast<uint32_t>(matrix_c[i][j]) * (i + j + 1);
  // Negative elements wrap modulo 2^32, which is well defined for unsigned arithmetic.
  return result;
}

uint32_t crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask, all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t crc_of_random(uint32_t seed) {
  Random random{seed};
  for (unsigned i = 0; i < kCrcBytes; ++i) crc_bytes[i] = static_cast<uint8_t>(random.next() >> 24);
  return crc32(crc_bytes, kCrcBytes);
}

// The scanner's states: between tokens, in a word, in a number.
Tokens scan(const char* s, size_t n) {
  enum class State { Between, Word, Number };
  Tokens t;
  State state = State::Between;
  uint32_t value = 0;
  // One step past the end feeds a blank, which closes a token that reaches the end of the text.
  for (size_t i = 0; i <= n; ++i) {
    const char c = i < n ? s[i] : ' ';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    switch (state) {
      case State::Between:
        if (letter) state = State::Word;
        if (digit) {
          state = State::Number;
          value = static_cast<uint32_t>(c - '0');
        }
        break;
      case State::Word:
        if (letter) break;
        ++t.words;
        state = State::Between;
        // The character that ends a word may start a number: "ab12" gives one word and one number.
        if (digit) {
          state = State::Number;
          value = static_cast<uint32_t>(c - '0');
        }
        break;
      case State::Number:
        if (digit) {
          value = value * 10 + static_cast<uint32_t>(c - '0');
          break;
        }
        ++t.numbers;
        t.sum += value;
        state = letter ? State::Word : State::Between;
        break;
    }
  }
  return t;
}

uint32_t scan_random_text(uint32_t seed) {
  static const char kPunctuation[] = " ,.;:-";
  Random random{seed};
  for (unsigned i = 0; i < kTextBytes; ++i) {
    const uint32_t r = random.next() >> 16;
    switch (r % 4) {
      case 0: text[i] = static_cast<char>('a' + (r >> 2) % 26); break;
      case 1: text[i] = static_cast<char>('A' + (r >> 2) % 26); break;
      case 2: text[i] = static_cast<char>('0' + (r >> 2) % 10); break;
      // Modulo 6 leaves out the string's terminating zero.
      default: text[i] = kPunctuation[(r >> 2) % 6]; break;
    }
  }
  const Tokens t = scan(text, kTextBytes);
  // Neither count can exceed 1024, so the two halves do not overlap.
  return (t.words << 16 | t.numbers) ^ t.sum;
}

}  // namespace cpu_bench
