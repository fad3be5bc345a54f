#!/bin/bash
# Checks a web site written by kelpix -H against its documentation file:
#   tests/check_site.sh SITE_FOLDER DOCUMENTATION_FILE
# every link of every page leads to a file of the site and to an id in it,
# nothing leads outside, every card of the file has its section, and every
# button of a card became a link. Prints each fault; exit status 1 if any.
set -u
site=$1
doc=$2
faults=$(mktemp)
trap 'rm -f "$faults"' EXIT

# Links and ids, page by page.
for page in "$site"/*.html; do
  name=$(basename "$page")
  grep -o '<\(a\|link\|script\) [^>]*\(href\|src\)="\?[^" >]*' "$page" | sed -E 's/.*(href|src)="?//' |
    while IFS= read -r link; do
      file=${link%%#*}
      [ -z "$file" ] && file=$name
      case $file in */* | *:*) echo "$name: $link leads outside the site" >> "$faults"; continue ;; esac
      if [ ! -f "$site/$file" ]; then
        echo "$name: $link leads to no file" >> "$faults"
      elif [ "$link" != "${link#*#}" ]; then
        id=${link#*#}
        grep -q -e " id=\"$id\"" -e " id=$id " -e " id=$id>" "$site/$file" || echo "$name: $link leads to no section" >> "$faults"
      fi
    done
done

# Buttons a card, in the file and on the pages.
awk '
  /^#/ {
    cur = ""
    if (match($0, /^#[^#]*#/)) {
      name = substr($0, 2, RLENGTH - 2); rest = substr($0, RLENGTH + 1)
      if (rest ~ /^[ \t]*(HT|DOIT)/ || rest ~ /FILE/) { cur = name; rows = 1; print "card\t" name }
    }
    next
  }
  /^BEGIN/ { rows = 0; next }
  cur != "" && rows && !/^!/ { n = gsub(/#\*/, "&"); if (n) print "buttons\t" cur "\t" n }
' "$doc" | awk -F'\t' '
  $1 == "card" { cards[$2] = 1; want[$2] += 0 }
  $1 == "buttons" { want[$2] += $3 }
  END { for (c in want) print c "\t" want[c] }' | sort > "$faults.want"
for page in "$site"/*.html; do
  case $(basename "$page") in s-*) continue ;; esac
  awk '
    function unescape(t) { gsub(/&lt;/, "<", t); gsub(/&gt;/, ">", t); gsub(/&#39;/, "\047", t); gsub(/&quot;/, "\"", t); gsub(/&amp;/, "\\&", t); return t }
    /<section class="card/ {
      t = $0; sub(/.*<h2>/, "", t); sub(/<\/h2>.*/, "", t); sub(/ \(continued\)$/, "", t)
      cur = unescape(t); seen[cur] += 0; next
    }
    /^<pre>$/ { inpre = 1; next }
    inpre {
      line = $0; end = index(line, "</pre>")
      if (end) { line = substr(line, 1, end - 1); inpre = 0 }
      seen[cur] += gsub(/<a href=/, "&", line)
    }
    END { for (c in seen) print c "\t" seen[c] }' "$page"
done | awk -F'\t' '{ got[$1] += $2 } END { for (c in got) print c "\t" got[c] }' | sort > "$faults.got"
diff "$faults.want" "$faults.got" | sed -n 's/^< \(.*\)\t\(.*\)/card "\1": \2 buttons in the file, not so on the site/p; s/^> \(.*\)\t\(.*\)/section "\1": \2 links, not so in the file/p' >> "$faults"
rm -f "$faults.want" "$faults.got"

if [ -s "$faults" ]; then
  head -20 "$faults"
  exit 1
fi
