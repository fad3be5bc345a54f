# The documentation file of the fixture, byte for byte.
if ! cmp -s kelpixg.ht "$CASE_DIR/kelpixg.ht"; then
  cp kelpixg.ht "$CASE_DIR/kelpixg.ht.actual"
  diff "$CASE_DIR/kelpixg.ht" kelpixg.ht | head -20
  exit 1
fi
# An analysis run starts with an empty clipboard: the earlier run's is gone.
if [ -e clipboar ]; then
  echo "the clipboard of an earlier run is left"
  exit 1
fi
