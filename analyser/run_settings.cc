// The run settings and trace flags of the run, set by the command line.
#include "analyser/run_settings.h"

namespace qx {

RunSettings settings;
TraceFlags trace_flags;

}  // namespace qx
