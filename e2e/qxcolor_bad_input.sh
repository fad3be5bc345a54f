#!/bin/bash
# QXCOLOR with colour files it cannot use: no file at all, a file without
# the table, a row of two values. Each ends with a clear message and the
# terminal restored, and nothing is written.
#   e2e/qxcolor_bad_input.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1

# No colour file anywhere: the program alone in a folder, the home directory
# an empty one.
mkdir "$E2E_WORK/empty" "$E2E_WORK/alone"
cp "$build/bin/qxcolor" "$E2E_WORK/alone/"
e2e_start 80 25 env QXKIT="$E2E_WORK/empty" "$E2E_WORK/alone/qxcolor"
e2e_wait "Could not find qxcolor.dat, using default colors" || e2e_finish
e2e_keys Enter
e2e_wait "Termination:Cannot find file $E2E_WORK/empty/qxcolor.dat" || e2e_finish
e2e_expect_restored

# A file without the table: said, and the table stays empty.
printf '*Other* 1-1-2020, 00:00\nrow 1 2\n' > "$E2E_WORK/qxcolor.dat"
cp "$E2E_WORK/qxcolor.dat" "$E2E_WORK/before.dat"
e2e_start 80 25 "$build/bin/qxcolor"
e2e_wait "Table Colour Definition not found in file" || e2e_finish
e2e_keys Enter
e2e_wait "No entries" || e2e_finish
e2e_keys Enter
e2e_keys Escape
e2e_wait "Completion of QXCOLOR." || e2e_finish
e2e_expect_restored
cmp -s "$E2E_WORK/qxcolor.dat" "$E2E_WORK/before.dat" || { echo "file changed" >&2; E2E_FAILED=1; }

# A row of two values ends the program with the format message.
sed 's/Edit_Field:         15          0/Edit_Field:         15/' "$build/bin/qxcolor.dat" > "$E2E_WORK/qxcolor.dat"
cp "$E2E_WORK/qxcolor.dat" "$E2E_WORK/before.dat"
e2e_start 80 25 "$build/bin/qxcolor"
e2e_wait "Termination:format in ColoDefi got 2 not 3" || e2e_finish
e2e_expect_restored
cmp -s "$E2E_WORK/qxcolor.dat" "$E2E_WORK/before.dat" || { echo "file changed" >&2; E2E_FAILED=1; }
e2e_finish
