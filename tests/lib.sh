# Shared by the whole-program test scripts: a working folder of their own,
# removed at the end, the settings every run gets, and fail, which notes a
# failure and lets the script go on (it ends with exit $failed).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QXNODELAY=1
unset QXKIT QXHEAP
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
