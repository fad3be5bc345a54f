// The rerun loader. The document is read line by line, forward only: every
// search for a card starts at the current line. Cards and table lines are
// recognised by their fixed texts.
#include "documentation/loader.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analyser/module_list.h"
#include "analyser/program_model.h"
#include "analyser/run_settings.h"
#include "documentation/writer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace qx {

namespace {

constexpr size_t kWordLimit = 99;
constexpr size_t kCommentLimit = 2009;

class Loader {
 public:
  explicit Loader(const char* name) : name_(name) {}

  void run() {
    Mdisplay_progress("Loading documentation and analysis from %s", name_);
    Mtick('M');
    if (!Mfile_exists(name_)) Mfatal("No load file called %s", name_);
    in_ = open_read_file(name_);
    read_summary();
    read_modules();
    if (has_functions_) read_table("#Functions", 'F', "Missing #Functions card", &Loader::add_function);
    if (file_had_macros) read_table("#Macros", 'M', "Missing #Macros card", &Loader::add_macro);
    read_module_cards();
    if (has_functions_ && has_undefined_) read_table("#Undefined f", 'U', nullptr, &Loader::add_function);
    order_model_after_analysis();
    read_function_cards();
    Mgets_whole(nullptr, in_, nullptr);
    finish_input_file(in_);
    MDUMP("End of load_stuff");
  }

 private:
  /// The next line without its line break; false at the end of the file.
  bool next() {
    if (at_end_ || !Mgets_whole(&line_, in_, nullptr)) {
      at_end_ = true;
      line_.clear();
      return false;
    }
    if (!line_.empty() && line_.back() == '\n') line_.pop_back();
    ++line_count_;
    // No line of a card KELPIX writes comes near one block; a text taken
    // from a longer one could not be held.
    if (line_.size() >= static_cast<size_t>(kMaxBlock))
      Mfatal("The documentation file %s is damaged: line %d has %zu characters, more than any card line; not rerun",
             name_, line_count_, line_.size());
    return true;
  }
  bool holds(const char* text) const { return line_.find(text) != std::string::npos; }
  bool begins(const char* text) const { return line_.compare(0, std::strlen(text), text) == 0; }

  /// The line in the buffer, or the next one that begins with the text.
  bool find_card(const std::string& text) {
    if (!at_end_ && line_.compare(0, text.size(), text) == 0) return true;
    while (next())
      if (line_.compare(0, text.size(), text) == 0) return true;
    return false;
  }

  void read_summary() {
    next();  // the head line of DOCUMENTATION
    while (next() && !begins("#")) {
      if (holds("All functions are defined")) has_undefined_ = false;
      if (holds("No functions found")) has_functions_ = has_undefined_ = false;
    }
  }

  void read_modules() {
    if (!find_card("#Modules")) Mfatal("No modules found");
    while (next() && !begins("#")) {
      size_t button = line_.find("#*");
      if (button != std::string::npos) {
        add_module(line_.substr(button + 2));
      } else if (holds("Not analysed")) {
        add_module_not_analysed();
      }
    }
    Mreverse(&module_list);
    module_index.reverse();
  }

  ModuleRecord* new_module(const std::string& name, int32_t lines) {
    ModuleRecord* m = make_record<ModuleRecord>();
    m->name = Mcopyof(name.c_str());
    m->lines = lines;
    module_list = Mcons(m, module_list);
    module_index.add_front(m);
    return m;
  }

  /// "name   *#     46 lines": the name is the button's text, so a path
  /// holding blanks is taken whole.
  void add_module(std::string text) {
    trim_right(&text);
    size_t close = text.find("*#");
    std::string name = close == std::string::npos ? first_word(text) : text.substr(0, close);
    trim_right(&name);
    std::string rest = close == std::string::npos ? std::string() : text.substr(close + 2);
    char* end = nullptr;
    long lines = std::strtol(rest.c_str(), &end, 10);
    if (name.empty() || end == rest.c_str()) {
      Mserious("QX:Scan problem line %d", line_count_);
      lines = 0;
    }
    new_module(name, static_cast<int32_t>(lines));
  }

  void add_module_not_analysed() { new_module(first_word(line_), -1); }

  void read_table(const char* card, char tick, const char* missing, void (Loader::*add)(std::string)) {
    Mtick(tick);
    if (!find_card(card)) {
      if (missing != nullptr) Muser("%s", missing);
      return;
    }
    while (next() && !begins("#")) {
      size_t button = line_.find("#*");
      if (button != std::string::npos) (this->*add)(line_.substr(button + 2));
    }
  }

  /// The items of a table line, counted as a scan of its format would:
  /// the button's name and module, then the numbers after the button.
  struct TableLine {
    std::string name;
    std::string module;
    std::vector<std::string> words;  // after the button
    bool has_module = false;
  };

  static TableLine split_table_line(std::string text) {
    TableLine t;
    trim_right(&text);
    size_t close = text.find("*#");
    std::string button = close == std::string::npos ? text : text.substr(0, close);
    std::string rest = close == std::string::npos ? std::string() : text.substr(close + 2);
    size_t indirect = rest.find("(indirect");
    if (indirect != std::string::npos) rest.erase(indirect);
    trim_right(&button);
    const char* p = Mtrim_front(button.c_str());
    const size_t length = std::strlen(p);
    if (*p == '*' && (length == 0 || p[length - 1] != ')')) {
      t.name = p;  // a call through a pointer: the text is its name
    } else {
      // A name of a definition may begin with "*" too (a pointer declared
      // with its parameters); its module stands in the last parentheses.
      const char* open = *p == '*' ? std::strrchr(p, '(') : std::strchr(p, '(');
      std::string head = open == nullptr ? std::string(p) : std::string(p, open);
      t.name = first_word(head);
      if (open != nullptr) {
        std::string module = open + 1;
        if (!module.empty() && module.back() == ')') module.pop_back();
        trim_right(&module);
        t.module = Mtrim_front(module.c_str());
        t.has_module = !t.module.empty();
      }
    }
    for (size_t i = 0; i < rest.size();) {
      while (i < rest.size() && Mis_white(static_cast<unsigned char>(rest[i]))) ++i;
      size_t start = i;
      while (i < rest.size() && !Mis_white(static_cast<unsigned char>(rest[i]))) ++i;
      if (i > start) t.words.push_back(rest.substr(start, i - start));
    }
    return t;
  }

  static bool is_number(const std::string& w) {
    if (w.empty()) return false;
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i == w.size()) return false;
    for (; i < w.size(); ++i)
      if (w[i] < '0' || w[i] > '9') return false;
    return true;
  }

  /// How many items of "name module n c n n n n" (c any word) the line holds.
  static int count_items(const TableLine& t, const char* kinds) {
    if (t.name.empty()) return 0;
    int count = 1;
    size_t w = 0;
    if (t.has_module) {
      ++count;
    } else if (w < t.words.size()) {
      ++count;  // the next word stands where the module would
      ++w;
    } else {
      return count;
    }
    for (const char* k = kinds; *k != '\0' && w < t.words.size(); ++k, ++w) {
      if (*k == 'd' && !is_number(t.words[w])) break;
      ++count;
    }
    return count;
  }

  void add_function(std::string text) {
    TableLine t = split_table_line(text);
    int items = count_items(t, "dsdddd");
    if (items == 8) {
      ModuleRecord* home = module_index.first(t.module);
      if (home == nullptr) {
        Muser("missing module %s", t.module.c_str());
        Muser("Module %s not found for %s", t.module.c_str(), t.name.c_str());
      }
      FunctionRecord* f = new_function(home, t.name.c_str(), std::atoi(t.words[0].c_str()));
      clear_type(f);
      f->nline = std::atoi(t.words[4].c_str());
      f->filepos = static_cast<int32_t>(std::atol(t.words[5].c_str()));
      if (home != nullptr) Mcons_to_sublist(f, &home->functions);
    } else if (items == 2 && !t.has_module) {
      FunctionRecord* f = new_function(nullptr, t.name.c_str(), 0);
      clear_type(f);
      f->filepos = 1;
    } else {
      Mserious("QX:Add_function %d scanned in %.700s", items, text.c_str());
    }
  }

  void add_macro(std::string text) {
    TableLine t = split_table_line(text);
    int items = t.has_module ? count_items(t, "dddd") : 0;
    if (items != 6) {
      Mserious("QX:Add_function %d scanned", items);
      return;
    }
    FunctionRecord* m = make_record<FunctionRecord>();
    m->name = Mcopyof(t.name.c_str());
    std::string home = "=" + t.module;
    m->macro_home = Mcopyof(home.c_str());
    m->atline = std::atoi(t.words[0].c_str());
    m->module_line = 0;
    m->nline = std::atoi(t.words[2].c_str());
    m->filepos = static_cast<int32_t>(std::atol(t.words[3].c_str()));
    macro_list = Mcons(m, macro_list);
    macro_index.add_front(m);
  }

  /// The type is read from the function's card later.
  static void clear_type(FunctionRecord* f) { f->type = Mfree_copy(f->type); }

  void read_module_cards() {
    for (ModuleRecord* m = module_list; m != nullptr; m = m->next) {
      if (m->lines <= 0) continue;
      Mtick(m->name[0]);
      std::string card = std::string("#") + m->name;
      if (!find_card(card)) {
        Muser("Missing %.700s", card.c_str());
        continue;
      }
      bool includes = false;
      bool constants = false;
      std::vector<FunctionRecord*> in_card_order;
      while (next() && !begins("#")) {
        if (!includes && !constants) note_module_function(m, &in_card_order);
        if (begins("BEGIN") || begins("No defined")) includes = constants = false;
        if (begins("Include Files")) {
          includes = true;
        } else if (begins("Defined constants")) {
          constants = true;
          includes = false;
        } else {
          std::string text = line_;
          trim_right(&text);
          if (text.empty()) continue;
          if (includes) add_include(m, text);
          if (constants) add_define(m, text);
        }
      }
      put_in_card_order(m, in_card_order);
    }
  }

  /// The module card lists the module's functions in the order of their
  /// definitions, which the Functions card does not keep (a function called
  /// before it is defined stands earlier there).
  void note_module_function(ModuleRecord* m, std::vector<FunctionRecord*>* order) {
    size_t open = line_.find("#*");
    if (open == std::string::npos) return;
    size_t close = line_.find("*#", open + 2);
    if (close == std::string::npos) return;
    std::string text = line_.substr(open + 2, close - open - 2);
    trim_right(&text);
    TableLine t = split_table_line(text);
    if (!t.has_module || t.module != m->name) return;
    if (const auto* candidates = function_index.all(t.name))
      for (FunctionRecord* f : *candidates)
        if (f->home == m) {
          order->push_back(f);
          return;
        }
  }

  /// Rebuilds the module's list in card order (reversed, as every list is
  /// before the model is put in order).
  static void put_in_card_order(ModuleRecord* m, const std::vector<FunctionRecord*>& order) {
    if (static_cast<int32_t>(order.size()) != list_count(m->functions)) return;
    m->functions = list_free_records(m->functions);
    for (FunctionRecord* f : order) Mcons_to_sublist(f, &m->functions);
  }

  void add_include(ModuleRecord* m, const std::string& text) {
    IncludeRecord* r = make_record<IncludeRecord>();
    std::string name = first_word(text);
    check_length(m, name);
    r->name = Mcopyof(name.c_str());
    r->status = text.find("Scanned") != std::string::npos     ? INCLUDED
                : text.find("Not found") != std::string::npos ? NOT_FOUND
                                                              : FOUND;
    m->includes = Mcons(r, m->includes);
  }

  void add_define(ModuleRecord* m, const std::string& text) {
    const char* p = Mtrim_front(text.c_str());
    std::string name = first_word(p);
    std::string value = first_word(Mtrim_front(p + name.size()));
    check_length(m, name);
    check_length(m, value);
    DefineRecord* d = make_record<DefineRecord>();
    d->name = Mcopyof(name.c_str());
    d->value = value.empty() || value == "(null)" ? nullptr : Mcopyof(value.c_str());
    m->defines = Mcons(d, m->defines);
  }

  void check_length(const ModuleRecord* m, const std::string& word) {
    if (word.size() > kWordLimit) Mserious("QX:String too long in %.300s,line %d", m->name, line_count_);
  }

  void read_function_cards() {
    for (FunctionRecord* f = function_list; f != nullptr; f = f->next) {
      Mtick(f->name[0]);
      std::string card = std::string("#") + f->name;
      if (!find_card(card)) {
        Muser("Cannot find %.700s,line %d", card.c_str(), line_count_);
        continue;
      }
      if (f->home != nullptr && !read_type(f)) continue;
      if (f->home != nullptr && !read_arguments(f)) continue;
      if (f->home != nullptr && !read_comments(f)) continue;
      read_calls_and_callers(f);
    }
  }

  /// The text after the line's first ":", trimmed at both ends.
  std::string after_colon() const {
    size_t colon = line_.find(':');
    std::string text = colon == std::string::npos ? std::string() : line_.substr(colon + 1);
    trim_right(&text);
    return Mtrim_front(text.c_str());
  }

  // Each reader returns false when it met the next card (that line stays in
  // the buffer for the next search).
  bool read_type(FunctionRecord* f) {
    while (next()) {
      if (begins("#")) {
        Muser("Could not find Function type for %s", f->name);
        f->type = Mcopyof("");
        return false;
      }
      if (holds("Function type")) {
        f->type = Mcopyof(after_colon().c_str());
        return true;
      }
    }
    return false;
  }

  bool read_arguments(FunctionRecord* f) {
    while (next()) {
      if (begins("#")) {
        Muser("Could not find Arguments for %s", f->name);
        f->parms = Mcopyof("");
        return false;
      }
      if (holds("No arguments")) {
        f->parms = Mcopyof("");
        return true;
      }
      if (holds("Arguments")) {
        f->parms = Mcopyof(after_colon().c_str());
        return true;
      }
    }
    return false;
  }

  bool read_comments(FunctionRecord* f) {
    while (next()) {
      if (begins("#")) {
        Muser("Could not find Comments for %s", f->name);
        return false;
      }
      if (holds("Has no documentation") || holds("Not applicable")) {
        next();  // the blank room line
        return true;
      }
      if (holds("Comments")) {
        std::string text;
        while (next() && !begins("#") && !holds("CALLS") && !holds("Makes no calls")) {
          text += line_;
          text += '\n';
        }
        while (!text.empty() && Mis_white(static_cast<unsigned char>(text.back()))) text.pop_back();
        if (text.size() > kCommentLimit) text.resize(kCommentLimit);
        if (!text.empty()) {
          f->comments = Mcopyof(text.c_str());
          f->had_comment = true;
        }
        return !begins("#");
      }
    }
    return false;
  }

  void read_calls_and_callers(FunctionRecord* f) {
    bool calls_seen = false;
    for (;;) {
      if (holds("Makes no calls")) {
        calls_seen = true;
      } else if (holds("CALLS")) {
        calls_seen = true;
        read_links(&f->calls);
      } else if (holds("Not defined")) {
        calls_seen = true;
      }
      if (holds("Is not called")) {
        if (!calls_seen) Muser("Failed to find calls for %s", f->name);
        return;
      }
      if (holds("CALLED BY")) {
        if (!calls_seen) Muser("Could not find calls for %s", f->name);
        read_links(&f->called_by);
        return;
      }
      if (!next()) {
        MDUMP("EOF in function %s", f->name);
        return;
      }
      if (begins("#") || begins("BEGIN")) {
        Muser("Trouble with calls and called by for %s", f->name);
        return;
      }
    }
  }

  /// Buttons on the lines that follow, into the list in card order.
  void read_links(ListCell<FunctionRecord>** list) {
    ListCell<FunctionRecord>* read = nullptr;
    while (next() && !begins("#") && !begins("BEGIN")) {
      size_t open = line_.find("#*");
      if (open == std::string::npos) break;
      size_t close = line_.find("*#", open + 2);
      std::string text = line_.substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2);
      trim_right(&text);
      if (FunctionRecord* r = function_with_fullname(text.c_str())) Mcons_to_sublist(r, &read);
    }
    Mreverse(&read);
    *Mlast_cell_address(list) = read;
  }

  static ListCell<FunctionRecord>** Mlast_cell_address(ListCell<FunctionRecord>** list) {
    while (*list != nullptr) list = &(*list)->next;
    return list;
  }

  static void trim_right(std::string* s) {
    while (!s->empty() && Mis_white(static_cast<unsigned char>(s->back()))) s->pop_back();
  }
  static std::string first_word(const std::string& text) {
    const char* p = Mtrim_front(text.c_str());
    const char* e = p;
    while (*e != '\0' && !Mis_white(static_cast<unsigned char>(*e))) ++e;
    return std::string(p, e);
  }

  const char* name_;
  FILE* in_ = nullptr;
  std::string line_;
  bool at_end_ = false;
  int line_count_ = 0;
  bool has_functions_ = true;
  bool has_undefined_ = true;
};

}  // namespace

void load_stuff(const char* documentation_file) { Loader(documentation_file).run(); }

}  // namespace qx
