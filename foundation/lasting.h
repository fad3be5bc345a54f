// Objects of static storage that are never taken apart.
#pragma once

namespace qx {

/// Holds an object of static storage that is made at start-up and never
/// destroyed: the memory of a large table of the run goes back to the
/// system with the process, at once, where its destructor would give it
/// back piece by piece as the program exits. A reference bound to value is
/// bound before any code runs.
template <class T>
union Lasting {
  T value;
  Lasting() : value() {}
  Lasting(const Lasting&) = delete;
  Lasting& operator=(const Lasting&) = delete;
  ~Lasting() {}
};

}  // namespace qx
