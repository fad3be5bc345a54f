# The trace holds the run's entries, each on a line of its own with its prefix.
grep -qx 'D:TAVcleanup Usage, TAVscreen_state T' kelpix.trc &&
grep -qx 'D:close_all_open_files' kelpix.trc &&
[ "$(head -c 1 kelpix.trc)" = "" ] && ! grep -qv '^\(D:\|T:\|OK: \|USER: \|SERIOUS:\|\)' kelpix.trc
