// The list package: every collection is a singly linked list of records
// whose first field is the link to the next record.
#pragma once

#include <cstdint>

#include "foundation/memory.h"

namespace qx {

// From the message family (messages.h includes this header).
[[noreturn]] void Mfatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Mshow_memory();
bool Mpointer_plausible(const void* block);

/// Links one record into a list of references (calls, arguments, sublists).
template <class T>
struct ListCell {
  ListCell* next = nullptr;
  T* data = nullptr;
};

namespace list_detail {
template <class C>
bool plausible(const C* cell) {
  return cell == nullptr || Mpointer_plausible(cell);
}
}  // namespace list_detail

template <class C>
C* Mcons(C* cell, C* list) {
  if (cell == nullptr || !list_detail::plausible(cell) || !list_detail::plausible(list))
    Mfatal("Mcons may have bad pointer %p or %p", static_cast<void*>(cell), static_cast<void*>(list));
  cell->next = list;
  return cell;
}

template <class C>
C* Mlast(C* list) {
  if (list == nullptr) return nullptr;
  while (list->next != nullptr) list = list->next;
  return list;
}

template <class C>
C* Mappend(C* cell, C* list) {
  if (cell == nullptr || !list_detail::plausible(cell) || !list_detail::plausible(list))
    Mfatal("Mappend may have bad pointer %p or %p", static_cast<void*>(cell), static_cast<void*>(list));
  cell->next = nullptr;
  if (list == nullptr) return cell;
  Mlast(list)->next = cell;
  return list;
}

/// Inserts in order; comparison(a, b) is non-zero when a comes after b.
/// Equal cells keep their order of insertion.
template <class C, class Cmp>
C* Mfile_in(C* cell, C* list, Cmp comparison) {
  if (cell == nullptr || comparison == nullptr)
    Mfatal("Mfile_in has NULL:%p,%p,%p", static_cast<void*>(cell), static_cast<void*>(list),
           reinterpret_cast<void*>(comparison));
  if (list == nullptr || comparison(list, cell)) {
    cell->next = list;
    return cell;
  }
  C* prev = list;
  while (prev->next != nullptr && !comparison(prev->next, cell)) prev = prev->next;
  cell->next = prev->next;
  prev->next = cell;
  return list;
}

template <class C>
C* Mprevious_item(C* item, C* list) {
  if (item == nullptr) Mfatal("Mprevious_item NULL, %p", static_cast<void*>(list));
  if (list == nullptr || list == item) return nullptr;
  for (C* c = list; c->next != nullptr; c = c->next)
    if (c->next == item) return c;
  Mfatal("Mprevious_item %p NOT IN %p", static_cast<void*>(item), static_cast<void*>(list));
}

template <class C>
int16_t Mlength(const C* list) {
  int16_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

/// Like Mlength, for lists that may be longer than 32767 cells.
template <class C>
int32_t list_count(const C* list) {
  int32_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

template <class C>
C* list_free(C* list, int32_t size) {
  while (list != nullptr) {
    C* next = list->next;
    Mfree(list, size);
    list = next;
  }
  Mshow_memory();
  return nullptr;
}

/// Frees a list of records made with make_record, destroying each.
template <class C>
C* list_free_records(C* list) {
  while (list != nullptr) {
    C* next = list->next;
    free_record(list);
    list = next;
  }
  Mshow_memory();
  return nullptr;
}

template <class T>
void Mappend_to_sublist(T* data, ListCell<T>** list) {
  if (data == nullptr) Mfatal("Mappend_to_sublist NULL, %p", static_cast<void*>(list));
  ListCell<T>* cell = make_record<ListCell<T>>();
  cell->data = data;
  *list = Mappend(cell, *list);
}

template <class T>
void Mcons_to_sublist(T* data, ListCell<T>** list) {
  if (data == nullptr) Mfatal("Mappend_to_sublist NULL, %p", static_cast<void*>(list));
  ListCell<T>* cell = make_record<ListCell<T>>();
  cell->data = data;
  *list = Mcons(cell, *list);
}

template <class C>
int16_t Mposition(const C* cell, const C* list) {
  int16_t n = 1;
  for (; list != nullptr; list = list->next, ++n)
    if (list == cell) return n;
  return 0;
}

template <class C>
C* Mnth(int n, C* list) {
  if (n <= 0) return nullptr;
  for (; list != nullptr; list = list->next)
    if (--n == 0) return list;
  return nullptr;
}

/// Takes the cell out of the list; with free_it set the cell is given back
/// with Mfree(cell, size).
template <class C>
C* Mremove_from(C* cell, C* list, int free_it, int32_t size) {
  if (cell == nullptr || list == nullptr)
    Mfatal("LISP:Mremove_from-NULL in %p,%p,%d,%d", static_cast<void*>(cell), static_cast<void*>(list), free_it,
           static_cast<int>(size));
  if (list == cell) {
    list = cell->next;
  } else {
    C* prev = list;
    while (prev->next != nullptr && prev->next != cell) prev = prev->next;
    if (prev->next != cell) Mfatal("Mremove_from %p NOT IN %p", static_cast<void*>(cell), static_cast<void*>(list));
    prev->next = cell->next;
  }
  cell->next = nullptr;
  if (free_it) Mfree(cell, size);
  return list;
}

template <class C>
C* Mreverse(C** list) {
  C* done = nullptr;
  C* rest = *list;
  while (rest != nullptr) {
    C* next = rest->next;
    rest->next = done;
    done = rest;
    rest = next;
  }
  *list = done;
  return done;
}

/// Selection sort: repeatedly takes the minimum of what is left. With a
/// strict comparison equal cells keep their order.
template <class C, class Cmp>
C* Msort(C* list, Cmp comparison) {
  if (comparison == nullptr) Mfatal("Msort %p, NULL", static_cast<void*>(list));
  if (list == nullptr || list->next == nullptr) return list;
  C* sorted = nullptr;
  C* tail = nullptr;
  while (list != nullptr) {
    C* min = list;
    C* min_prev = nullptr;
    C* prev = list;
    for (C* c = list->next; c != nullptr; prev = c, c = c->next) {
      if (comparison(min, c)) {
        min = c;
        min_prev = prev;
      }
    }
    if (min_prev == nullptr)
      list = min->next;
    else
      min_prev->next = min->next;
    min->next = nullptr;
    if (tail == nullptr)
      sorted = min;
    else
      tail->next = min;
    tail = min;
  }
  return sorted;
}

}  // namespace qx

namespace qx {

/// Gives the order Msort gives with a strict comparison (stable, ascending),
/// in n log n: for the long lists of a large analysis.
template <class C, class Cmp>
C* Mstable_sort(C* list, Cmp comparison) {
  if (list == nullptr || list->next == nullptr) return list;
  // Split in halves, sort each, merge taking from the left on ties.
  C* slow = list;
  C* fast = list->next;
  while (fast != nullptr && fast->next != nullptr) {
    slow = slow->next;
    fast = fast->next->next;
  }
  C* right = slow->next;
  slow->next = nullptr;
  C* a = Mstable_sort(list, comparison);
  C* b = Mstable_sort(right, comparison);
  C head{};
  C* tail = &head;
  while (a != nullptr && b != nullptr) {
    if (comparison(a, b)) {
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

}  // namespace qx
