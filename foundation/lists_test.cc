/*
 * Checks the list templates on small hand-built lists, looking at the order of values, at which
 * cell stands where, and at the calls that must end the program. The fixture makes the items and
 * keeps a pointer to each apart from the lists. A test may therefore relink, reorder or drop items
 * freely, but must not free one, since the teardown does so.
 */
#include "foundation/lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/testing/termination.h"

namespace qx {
namespace {

struct Item {
  Item* next = nullptr;
  int value = 0;
  int tag = 0;
};

struct ListTest : ::testing::Test {
  std::vector<Item*> made;
  Item* item(int value, int tag = 0) {
    Item* i = make_record<Item>();
    i->value = value;
    i->tag = tag;
    made.push_back(i);
    return i;
  }
  // Tags count up from 0 in the order given, so cells of equal value can still be told apart.
  Item* build(std::initializer_list<int> values) {
    Item* list = nullptr;
    int tag = 0;
    for (int v : values) list = Mappend(item(v, tag++), list);
    return list;
  }
  static std::vector<int> values(Item* list) {
    std::vector<int> out;
    for (; list != nullptr; list = list->next) out.push_back(list->value);
    return out;
  }
  void TearDown() override {
    // Goes by the record of what was made, not by the lists, so items that were removed or never
    // linked are given back too, each once.
    for (Item* i : made) free_record(i);
  }
};

int greater(Item* a, Item* b) { return a->value > b->value; }
int greater_or_equal(Item* a, Item* b) { return a->value >= b->value; }

TEST_F(ListTest, AppendConsAndWalks) {
  Item* one = item(1);
  // The cast gives the template a cell type to deduce; a bare nullptr has none.
  Item* list = Mappend(one, static_cast<Item*>(nullptr));
  EXPECT_EQ(list, one);
  EXPECT_EQ(one->next, nullptr);
  list = Mappend(item(2), list);
  list = Mcons(item(0), list);
  EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Mlength(list), 3);
  EXPECT_EQ(Mlast(list)->value, 2);
  EXPECT_EQ(Mnth(2, list), one);
  EXPECT_EQ(Mnth(0, list), nullptr);
  EXPECT_EQ(Mnth(4, list), nullptr);
  EXPECT_EQ(Mposition(one, list), 2);
  EXPECT_EQ(Mposition(item(9), list), 0);
  EXPECT_EQ(Mprevious_item(list, list), nullptr);
  EXPECT_EQ(Mprevious_item(one, list), list);
}

TEST_F(ListTest, RemoveAndReverse) {
  Item* list = build({1, 2, 3});
  Item* first = list;
  // With free_it 0 the size is not used and the cell stays allocated for the teardown.
  list = Mremove_from(first, list, 0, 0);
  EXPECT_EQ(values(list), (std::vector<int>{2, 3}));
  Mreverse(&list);
  EXPECT_EQ(values(list), (std::vector<int>{3, 2}));
  Item* single = build({7});
  EXPECT_EQ(Mreverse(&single), single);
  EXPECT_EQ(single->next, nullptr);
}

TEST_F(ListTest, FileInKeepsInsertionOrderOfEquals) {
  Item* list = build({1, 3});
  Item* second_three = item(3, 99);
  // 3 > 3 is false, so the walk passes the 3 already there and the new one lands last.
  list = Mfile_in(second_three, list, greater);
  list = Mfile_in(item(2), list, greater);
  list = Mfile_in(item(0), list, greater);
  EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3, 3}));
  EXPECT_EQ(Mlast(list), second_three);
}

TEST_F(ListTest, SelectionSortStabilityRules) {
  Item* list = build({3, 1, 2, 1});
  Item* first_one = list->next;
  list = Msort(list, greater);
  EXPECT_EQ(values(list), (std::vector<int>{1, 1, 2, 3}));
  EXPECT_EQ(list, first_one);

  // A comparison that is true for equals takes the last of them first.
  Item* again = build({2, 1, 1});
  Item* last_one = Mlast(again);
  // On 2, 1, 1 the minimum moves to the first 1, then on to the second because 1 >= 1 holds, so
  // the last cell comes out first.
  again = Msort(again, greater_or_equal);
  EXPECT_EQ(values(again), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(again, last_one);
}

TEST_F(ListTest, StableSortMatchesSelectionSort) {
  std::vector<int> data;
  // 7919 leaves 1 when divided by 37, so the values run 0 to 36 over and over, each coming eight
  // or nine times: plenty of ties, whose order the tags show.
  for (int i = 0; i < 300; ++i) data.push_back((i * 7919) % 37);
  Item* a = nullptr;
  Item* b = nullptr;
  for (size_t i = 0; i < data.size(); ++i) {
    a = Mappend(item(data[i], static_cast<int>(i)), a);
    b = Mappend(item(data[i], static_cast<int>(i)), b);
  }
  a = Msort(a, greater);
  b = Mstable_sort(b, greater);
  for (; a != nullptr; a = a->next, b = b->next) {
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->value, b->value);
    ASSERT_EQ(a->tag, b->tag);
  }
  // The loop ends with a, so only this shows that b has no cells left over.
  EXPECT_EQ(b, nullptr);
}

TEST_F(ListTest, SublistsHoldReferences) {
  int32_t used = Mbytes_used;
  ListCell<Item>* refs = nullptr;
  Item* x = item(1);
  Item* y = item(2);
  Mappend_to_sublist(x, &refs);
  Mcons_to_sublist(y, &refs);
  EXPECT_EQ(refs->data, y);
  EXPECT_EQ(refs->next->data, x);
  refs = list_free_records(refs);
  EXPECT_EQ(refs, nullptr);
  // Only the two cells were given back; the items they referred to still count.
  EXPECT_EQ(Mbytes_used, used + 2 * static_cast<int32_t>(sizeof(Item)));
}

TEST_F(ListTest, BadArgumentsEndTheProgram) {
  Item* list = build({1, 2});
  Item* stranger = item(5);
  EXPECT_TERMINATES(Mremove_from(stranger, list, 0, 0), "Termination:Mremove_from 0x[0-9a-f]+ NOT IN 0x[0-9a-f]+");
  EXPECT_TERMINATES(Mremove_from(static_cast<Item*>(nullptr), list, 0, 0), "LISP:Mremove_from-NULL in");
  EXPECT_TERMINATES(Mprevious_item(stranger, list), "Mprevious_item 0x[0-9a-f]+ NOT IN");
  EXPECT_TERMINATES(Mprevious_item(static_cast<Item*>(nullptr), list), "Mprevious_item NULL");
  // 0x1001 is odd, so it fails the alignment test before anything is written through it.
  EXPECT_TERMINATES(Mcons(reinterpret_cast<Item*>(0x1001), list), "Mcons may have bad pointer");
  // The data is checked first, so the null list pointer is never followed.
  EXPECT_TERMINATES(Mappend_to_sublist(static_cast<Item*>(nullptr), static_cast<ListCell<Item>**>(nullptr)),
                    "Mappend_to_sublist NULL");
  EXPECT_TERMINATES(Msort(list, static_cast<int (*)(Item*, Item*)>(nullptr)), "Msort 0x[0-9a-f]+, NULL");
}

}  // namespace
}  // namespace qx
