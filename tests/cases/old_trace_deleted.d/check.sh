[ ! -e kelpix.trc ]
