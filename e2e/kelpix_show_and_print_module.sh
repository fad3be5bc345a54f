#!/bin/bash
# A tab-indented module shown whole (F5 on its card) with its tabs expanded,
# printed whole with F2 through QXPRINTER, and a print command that fails
# reported with its status and first error line.
#   e2e/kelpix_show_and_print_module.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
{
  printf '/* A module indented with tabs. */\n#include <stdio.h>\n\n'
  printf 'static int twice(int x)\n{\n\tif (x > 0)\n\t\treturn x * 2;\t/* tabbed */\n\treturn 0;\n}\n\n'
  printf '#define LAST 1\nint main(void)\n{\n\treturn twice(LAST);\n}\n'
} > "$E2E_WORK/tabs.c"
printf '#!/bin/sh\ncp "$1" "%s/printed.txt"\n' "$E2E_WORK" > "$E2E_WORK/print.sh"
printf '#!/bin/sh\necho "no such queue: office" >&2\nexit 4\n' > "$E2E_WORK/broken.sh"
chmod +x "$E2E_WORK/print.sh" "$E2E_WORK/broken.sh"
printf 'QXPRINTER=%s/print.sh\n' "$E2E_WORK" > "$E2E_WORK/printer"

# The printer is read from a file at each print, so one run tries both.
printf '#!/bin/sh\n. %s/printer\nexec $QXPRINTER "$@"\n' "$E2E_WORK" > "$E2E_WORK/printer.sh"
chmod +x "$E2E_WORK/printer.sh"

e2e_start 80 25 env QXPRINTER="$E2E_WORK/printer.sh" "$build/bin/kelpix" tabs.c
e2e_wait "Total number of functions" || e2e_finish
e2e_keys Enter                        # Modules
e2e_wait "tabs.c" || e2e_finish
e2e_keys Enter
e2e_wait "ShowModule" || e2e_finish
e2e_keys F5
e2e_wait "/* A module indented with tabs. */" || e2e_finish
e2e_expect "        if (x > 0)"
e2e_expect "                return x * 2;   /* tabbed */"
e2e_screen | grep -q "○" && { echo "a tab shows as a glyph" >&2; E2E_FAILED=1; }

e2e_keys F2
e2e_wait "Is the printer on?" || e2e_finish
e2e_keys y
for _ in $(seq 100); do [ -s "$E2E_WORK/printed.txt" ] && break; sleep 0.05; done
expected=$(expand "$E2E_WORK/tabs.c")
got=$(grep -v -e "^Printed at" -e "^$" "$E2E_WORK/printed.txt" | tr -d '\f')
[ "$got" = "$(printf '%s\n' "$expected" | grep -v '^$')" ] || {
  echo "printed lines differ from the module:" >&2
  diff <(printf '%s\n' "$expected" | grep -v '^$') <(printf '%s\n' "$got") >&2
  E2E_FAILED=1
}

printf 'QXPRINTER=%s/broken.sh\n' "$E2E_WORK" > "$E2E_WORK/printer"
e2e_keys F2
e2e_wait "Is the printer on?" || e2e_finish
e2e_keys y
e2e_wait "failed (status 4), see" || e2e_finish
e2e_expect "no such queue: office"
[ -s "$E2E_WORK/print.tmp" ] || { echo "the print file is gone" >&2; E2E_FAILED=1; }
e2e_keys Space
e2e_wait_gone "no such queue: office" || e2e_finish

e2e_keys Escape
e2e_keys Escape
e2e_keys Escape
e2e_quit_kelpix
