# The example program's site: every link leads to a section, every card has
# its section, every button became a link.
check=$CASE_DIR/../../check_site.sh
bash "$check" kelpix-html kelpixg.ht || exit 1
[ -f kelpix-html/index.html ] && [ -f kelpix-html/kelpix.css ] && [ -f kelpix-html/s-main.c.html ] || exit 1
ls -a kelpix-html | grep -q '^\.kelpix-new-' && exit 1

# A rerun turns the documentation file into a site without analysing: the
# same pages, but for the first card's header.
"$KELPIX" -R -NW -Hsite </dev/null > rerun.txt
grep -q '^Web site in site: open site/index.html$' rerun.txt || exit 1
grep -q '^Displaying former documentation$' site/index.html || exit 1
bash "$check" site kelpixg.ht || exit 1
for page in kelpix-html/*; do
  [ "$(basename "$page")" = index.html ] && continue
  cmp -s "$page" "site/$(basename "$page")" || { echo "rerun changed $page"; exit 1; }
done
