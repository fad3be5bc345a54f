# The run ended before the documentation file was complete: none is there,
# and no temporary file is left behind.
[ ! -e kelpixg.ht ] || exit 1
[ -z "$(ls | grep -F .qxnew)" ]
