# Nothing else is started: no trace file.
[ ! -e kelpix.trc ]
