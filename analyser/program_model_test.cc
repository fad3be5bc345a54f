// Tests of the program model's name indexes and call links: an index must
// give each name's records in list order through every change of the list,
// calls are recorded once per callee name, and records are made with the
// split of type and name and through the memory accounting.
#include "analyser/program_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/strings.h"

namespace qx {
namespace {

struct Item {
  Item* next = nullptr;
  char* name = nullptr;
};

/// A list of items with an index beside it, changed at random and compared
/// after each change with what a walk over the list finds.
class IndexedList {
 public:
  explicit IndexedList(std::vector<std::string> names) : names_(std::move(names)) {}

  Item* make(const std::string& name) {
    texts_.push_back(std::make_unique<std::string>(name));
    items_.push_back(std::make_unique<Item>());
    items_.back()->name = texts_.back()->data();
    return items_.back().get();
  }
  void add_front(Item* item) {
    item->next = list_;
    list_ = item;
    index_.add_front(item);
  }
  void add_back(Item* item) {
    item->next = nullptr;
    Item** link = &list_;
    while (*link != nullptr) link = &(*link)->next;
    *link = item;
    index_.add_back(item);
  }
  /// Takes out the n-th item, if there is one.
  void remove(size_t n) {
    Item** link = &list_;
    while (*link != nullptr && n-- > 0) link = &(*link)->next;
    if (*link == nullptr) return;
    Item* item = *link;
    *link = item->next;
    index_.remove(item);
  }
  void reverse() {
    Item* done = nullptr;
    while (list_ != nullptr) {
      Item* next = list_->next;
      list_->next = done;
      done = list_;
      list_ = next;
    }
    list_ = done;
    index_.reverse();
  }
  /// Sorts the list by name, then by place, and rebuilds the index.
  void sort_and_rebuild() {
    std::vector<Item*> order;
    for (Item* i = list_; i != nullptr; i = i->next) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [](const Item* a, const Item* b) { return std::string(a->name) < std::string(b->name); });
    list_ = nullptr;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      (*it)->next = list_;
      list_ = *it;
    }
    index_.rebuild(list_);
  }

  /// Every name gives the list's records of that name, in list order.
  void expect_agrees(const std::string& after) const {
    std::map<std::string, std::vector<Item*>> by_name;
    for (Item* i = list_; i != nullptr; i = i->next) by_name[i->name].push_back(i);
    for (const std::string& name : names_) {
      const std::vector<Item*>& walked = by_name[name];
      std::vector<Item*> indexed;
      if (const auto* all = index_.all(name)) indexed.assign(all->begin(), all->end());
      ASSERT_EQ(indexed, walked) << "name \"" << name << "\" after " << after;
      ASSERT_EQ(index_.all(NameKey(name)), index_.all(name)) << name;
      Item* first = walked.empty() ? nullptr : walked.front();
      ASSERT_EQ(index_.first(name), first) << "name \"" << name << "\" after " << after;
      ASSERT_EQ(index_.first(NameKey(name)), first) << name;
      if (walked.empty()) {
        ASSERT_EQ(index_.all(name), nullptr) << name;
      }
    }
  }

  NameIndex<Item>& index() { return index_; }

 private:
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<Item>> items_;
  Item* list_ = nullptr;
  NameIndex<Item> index_;
};

/// Names alike in length, prefix or ending, the empty name and long ones.
std::vector<std::string> name_pool() {
  std::vector<std::string> names = {"", "a", "b", "ab", "ba", "abc", "abcdefg", "abcdefgh", "abcdefgi", "bbcdefgh",
                                    "spin_lock_irqsave", "spin_lock_irqrestore", std::string(80, 'n'),
                                    std::string(79, 'n') + "m", "*fp", "* handler", "with\nbreak"};
  for (int i = 0; i < 300; ++i) names.push_back("name_" + std::to_string(i * 7919 % 1000));
  return names;
}

TEST(NameIndexTest, GivesEachNamesRecordsInListOrderThroughEveryChange) {
  std::vector<std::string> names = name_pool();
  IndexedList list(names);
  std::mt19937 random(12345);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // A few names get many records, so that records of one name grow at both
  // ends and the table of names grows several times.
  for (int step = 0; step < 6000; ++step) {
    const std::string& name = pick(4) == 0 ? names[pick(5)] : names[pick(names.size())];
    switch (pick(20)) {
      case 0:
        list.remove(pick(200));
        break;
      case 1:
        list.reverse();
        break;
      case 2:
        if (step % 500 == 2) list.sort_and_rebuild();
        break;
      default:
        if (pick(2) == 0)
          list.add_front(list.make(name));
        else
          list.add_back(list.make(name));
    }
    if (step % 37 == 0) list.expect_agrees("step " + std::to_string(step));
  }
  list.expect_agrees("the last step");
  list.index().clear();
  for (const std::string& name : names) EXPECT_EQ(list.index().all(name), nullptr) << name;
}

TEST(NameIndexTest, ANameWhoseRecordsWereAllRemovedCanComeBack) {
  IndexedList list({"gone", "kept"});
  Item* gone = list.make("gone");
  list.add_front(gone);
  list.add_back(list.make("kept"));
  list.remove(0);
  list.expect_agrees("removing the only record of a name");
  list.add_back(list.make("gone"));
  list.add_front(list.make("gone"));
  list.expect_agrees("adding it again at both ends");
}

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { free_model(); }
  void TearDown() override { free_model(); }
};

TEST_F(ModelTest, CallsAreRecordedOncePerCalleeName) {
  ModuleRecord module;
  FunctionRecord* caller = new_function(&module, "int caller", 1);
  FunctionRecord* other_caller = new_function(&module, "int other", 9);
  FunctionRecord* undefined_f = new_function(nullptr, "f", 0);
  FunctionRecord* defined_f = new_function(&module, "static int f", 5);
  EXPECT_FALSE(calls_name(caller, "f"));
  EXPECT_TRUE(add_call(caller, undefined_f));
  EXPECT_TRUE(calls_name(caller, "f"));
  EXPECT_FALSE(add_call(caller, defined_f)) << "a second record of a called name";
  EXPECT_TRUE(add_call(other_caller, defined_f));
  // Back to the first caller: its names are known again from its calls.
  EXPECT_TRUE(calls_name(caller, "f"));
  EXPECT_FALSE(calls_name(caller, "g"));
  EXPECT_FALSE(add_call(caller, defined_f));

  // Enough callees to make the set of called names grow more than once.
  std::vector<FunctionRecord*> callees;
  for (int i = 0; i < 300; ++i) callees.push_back(new_function(nullptr, ("callee_" + std::to_string(i)).c_str(), 0));
  for (FunctionRecord* callee : callees) EXPECT_TRUE(add_call(caller, callee, NameKey(callee->name)));
  EXPECT_TRUE(add_call(other_caller, callees[7]));
  for (FunctionRecord* callee : callees) {
    EXPECT_TRUE(calls_name(caller, callee->name)) << callee->name;
    EXPECT_FALSE(add_call(caller, callee)) << callee->name;
  }
  EXPECT_FALSE(calls_name(caller, "callee_300"));
  EXPECT_FALSE(calls_name(caller, "callee_"));

  EXPECT_EQ(list_count(caller->calls), 301);
  EXPECT_EQ(list_count(other_caller->calls), 2);
  EXPECT_EQ(list_count(undefined_f->called_by), 1);
  EXPECT_EQ(undefined_f->called_by->data, caller);
  EXPECT_EQ(list_count(defined_f->called_by), 1);
  EXPECT_EQ(defined_f->called_by->data, other_caller);
  EXPECT_EQ(list_count(callees[7]->called_by), 2);
}

// The analysis puts every record at the front of its list; afterwards each
// list is in order of appearance. Enough modules and records for the lists
// to be turned in several pieces, the macros beginning inside a piece.
TEST_F(ModelTest, OrderAfterAnalysisTurnsEveryListIntoOrderOfAppearance) {
  std::vector<ModuleRecord*> modules;
  std::vector<FunctionRecord*> functions;
  std::vector<std::vector<FunctionRecord*>> module_functions;
  for (int i = 0; i < 200; ++i) {
    ModuleRecord* m = make_record<ModuleRecord>();
    m->name = Mcopyof(("m" + std::to_string(i) + ".c").c_str());
    module_list = Mappend(m, module_list);
    modules.push_back(m);
    module_functions.emplace_back();
    for (int k = 0; k < 3; ++k) {
      FunctionRecord* f = new_function(m, ("int f" + std::to_string(i) + "_" + std::to_string(k) + "(").c_str(), k + 1);
      Mcons_to_sublist(f, &m->functions);
      functions.push_back(f);
      module_functions.back().push_back(f);
    }
    for (int k = 0; k < 2; ++k) {
      m->defines = Mcons(new_define_record("D" + std::to_string(k), "", false), m->defines);
      IncludeRecord* in = make_record<IncludeRecord>();
      in->name = copy_of_lasting_text("h" + std::to_string(k) + ".h");
      m->includes = Mcons(in, m->includes);
    }
  }
  const size_t defined = functions.size();
  for (int i = 0; i < 9000; ++i) {
    FunctionRecord* callee = new_function(nullptr, ("g" + std::to_string(i)).c_str(), 0);
    functions.push_back(callee);
    // Each defined function calls three of them; each is called by one or two.
    add_call(functions[static_cast<size_t>(i) % defined], callee);
    if (i % 2 == 0) add_call(functions[(static_cast<size_t>(i) + 1) % defined], callee);
  }
  std::vector<FunctionRecord*> macros;
  for (int i = 0; i < 5000; ++i) {
    FunctionRecord* mac = make_record<FunctionRecord>();
    mac->name = Mcopyof(("M" + std::to_string(i)).c_str());
    macro_list = Mcons(mac, macro_list);
    macro_index.add_front(mac);
    Mcons_to_sublist(functions[0], &mac->called_by);
    Mcons_to_sublist(functions[1], &mac->called_by);
    macros.push_back(mac);
  }
  order_model_after_analysis();

  auto walk = [](FunctionRecord* list) {
    std::vector<FunctionRecord*> records;
    for (FunctionRecord* f = list; f != nullptr; f = f->next) records.push_back(f);
    return records;
  };
  auto cells = [](ListCell<FunctionRecord>* list) {
    std::vector<FunctionRecord*> records;
    for (ListCell<FunctionRecord>* c = list; c != nullptr; c = c->next) records.push_back(c->data);
    return records;
  };
  EXPECT_EQ(walk(function_list), functions);
  EXPECT_EQ(walk(macro_list), macros);
  EXPECT_EQ(find_function("g0"), functions[defined]);
  EXPECT_EQ(find_macro("M4999"), macros.back());
  for (size_t i = 0; i < modules.size(); ++i) {
    SCOPED_TRACE(modules[i]->name);
    EXPECT_EQ(cells(modules[i]->functions), module_functions[i]);
    ASSERT_EQ(list_count(modules[i]->defines), 2);
    EXPECT_STREQ(modules[i]->defines->name, "D0");
    ASSERT_EQ(list_count(modules[i]->includes), 2);
    EXPECT_STREQ(modules[i]->includes->name, "h0.h");
  }
  for (size_t i = 0; i < 9000; ++i) {
    const std::vector<FunctionRecord*> callers = cells(functions[defined + i]->called_by);
    std::vector<FunctionRecord*> want = {functions[i % defined]};
    if (i % 2 == 0) want.push_back(functions[(i + 1) % defined]);
    ASSERT_EQ(callers, want) << "callers of g" << i;
  }
  std::vector<FunctionRecord*> calls_of_first;
  for (size_t i = 0; i < 9000; ++i)
    if (i % defined == 0 || (i % 2 == 0 && (i + 1) % defined == 0)) calls_of_first.push_back(functions[defined + i]);
  EXPECT_EQ(cells(functions[0]->calls), calls_of_first);
  const std::vector<FunctionRecord*> macro_callers = {functions[0], functions[1]};
  for (FunctionRecord* mac : macros) ASSERT_EQ(cells(mac->called_by), macro_callers) << mac->name;
}

TEST_F(ModelTest, NewFunctionSplitsTypeFromNameAndCountsItsMemory) {
  struct Case {
    const char* text;
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"static int helper", "helper", "static int"},
      {"helper", "helper", "helper"},
      {"char *copy(const char *s", "*copy", "char"},
      {"* handler", "handler", "*"},
      {"*ops->get(x", "*ops->get", "*ops->get"},
      {"", "", ""},
      // The blank must stand within 30 characters of the end: a name of 29
      // characters is split off, one of 30 is not.
      {"type name_of_twenty_nine_chars_xyz", "name_of_twenty_nine_chars_xyz", "type"},
      {"type name_of_exactly_thirty_chars_x", "type name_of_exactly_thirty_chars_x",
       "type name_of_exactly_thirty_chars_x"},
  };
  int32_t before = Mbytes_used;
  for (const Case& c : cases) {
    FunctionRecord* f = new_function(nullptr, c.text, 3);
    EXPECT_STREQ(f->name, c.name) << c.text;
    EXPECT_STREQ(f->type, c.type) << c.text;
    EXPECT_EQ(f->atline, 3);
    EXPECT_EQ(find_function(c.name), f) << c.text;
    FunctionRecord* untyped = new_function(nullptr, std::string_view(c.text), 4, false);
    EXPECT_STREQ(untyped->name, c.name) << c.text;
    EXPECT_EQ(untyped->type, nullptr) << c.text;
    EXPECT_EQ(find_function(c.name), untyped) << "the newest record comes first";
  }
  EXPECT_GT(Mbytes_used, before);
  free_model();
  EXPECT_EQ(Mbytes_used, before) << "every block of the records went through the accounting";
}

TEST_F(ModelTest, CopyOfTextEndsAtAZeroByte) {
  const char text[] = {'a', 'b', '\0', 'c'};
  int32_t before = Mbytes_used;
  char* copy = copy_of_text(std::string_view(text, sizeof text));
  EXPECT_STREQ(copy, "ab");
  EXPECT_EQ(Mbytes_used, before + 3);
  Mfree_copy(copy);
  char* empty = copy_of_text(std::string_view());
  EXPECT_STREQ(empty, "");
  Mfree_copy(empty);
  EXPECT_EQ(Mbytes_used, before);
}

// A constant's texts come from the record blocks: counted as copy_of_text
// counts, each its own room however blocks are given back and taken again,
// short or longer than a record block.
TEST_F(ModelTest, DefineTextsAreCountedAsCopiesAndKeepTheirOwnRoom) {
  const char zeroed[] = {'a', 'b', '\0', 'c'};
  int32_t before = Mbytes_used;
  char* cut = copy_of_lasting_text(std::string_view(zeroed, sizeof zeroed));
  EXPECT_STREQ(cut, "ab");
  EXPECT_EQ(Mbytes_used, before + 3);
  EXPECT_EQ(free_lasting_text(cut), nullptr);
  EXPECT_EQ(free_lasting_text(nullptr), nullptr);
  EXPECT_EQ(Mbytes_used, before);

  const std::vector<size_t> lengths = {0, 1, 15, 16, 17, 254, 255, 256, 257, 1000};
  auto text_of = [&](size_t i, int round) {
    return std::string(lengths[i % lengths.size()], static_cast<char>('a' + (i + round) % 26));
  };
  std::vector<char*> copies;
  int64_t expected = before;
  for (size_t i = 0; i < 40; ++i) {
    copies.push_back(copy_of_lasting_text(text_of(i, 0)));
    expected += static_cast<int64_t>(text_of(i, 0).size() + 1);
  }
  EXPECT_EQ(Mbytes_used, expected);
  for (size_t i = 0; i < copies.size(); i += 2) copies[i] = free_lasting_text(copies[i]);
  for (size_t i = 0; i < copies.size(); i += 2) copies[i] = copy_of_lasting_text(text_of(i, 1));
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i], text_of(i, static_cast<int>(i % 2 == 0))) << "copy " << i;
    free_lasting_text(copies[i]);
  }
  EXPECT_EQ(Mbytes_used, before);
}

}  // namespace
}  // namespace qx
