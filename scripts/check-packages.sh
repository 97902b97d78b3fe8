#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from a finished build ($VELKOR_BUILD_DIR, default build/), checks
# them with lintian, unpacks them into a scratch root (dpkg -x: no root rights needed) and
# checks what a user would get: the programs run and find their help, the manual pages render,
# the desktop entry and the metainfo validate, the library links through its pkg-config file,
# and the shell completion completes. Everything happens in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${VELKOR_BUILD_DIR:-build}")
checkout=$(pwd)
version=$(sed -n 's/^CPACK_PACKAGE_VERSION:STRING=//p;s/^CMAKE_PROJECT_VERSION:STATIC=//p' \
  "$build/CMakeCache.txt" | head -n1)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkor-packages-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "check-packages: $*" >&2
  failures=$((failures + 1))
}

# The packages, and lintian on them: warnings are shown, errors fail.
if ! cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "check-packages: cpack failed" >&2
  exit 1
fi
debs=("$scratch"/out/*.deb)
withGui=0
[ -x "$build/src/app/velkor" ] && withGui=1
for name in velkor-cli libvelkorstats1 libvelkorstats-dev $([ $withGui = 1 ] && echo velkor); do
  [ -f "$scratch/out/${name}_${version}-1_$(dpkg --print-architecture).deb" ] || fail "no package $name"
done
if ! lintian --fail-on error --no-tag-display-limit "${debs[@]}" >"$scratch/lintian.log" 2>&1; then
  fail "lintian reports errors"
  grep -v '^running with root' "$scratch/lintian.log" >&2
fi

root=$scratch/root
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$root"
done
echo "Packages: $(cd "$scratch/out" && ls -- *.deb | tr '\n' ' ')"

# No path of the build machine, and no /usr/local, inside any installed binary.
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q '^ELF'; then
    leak=$(strings -a "$file" | grep -F -e "$checkout" -e "$build" -e /usr/local || true)
    [ -z "$leak" ] || fail "${file#"$root"} holds paths: $leak"
  fi
done < <(find "$root" -type f -print0)

# The command-line program.
cli=$root/usr/bin/velkor-cli
[ "$("$cli" --version)" = "velkor-cli $version" ] || fail "velkor-cli --version: $("$cli" --version)"
status=0
"$cli" -q -p pixels samples >"$scratch/cli.out" 2>&1 || status=$?
if [ $status -gt 1 ] || ! grep -q 'x \* y' "$scratch/cli.out"; then
  fail "velkor-cli over samples/ (exit $status): $(head -5 "$scratch/cli.out")"
fi

# The desktop program, without a display.
if [ $withGui = 1 ]; then
  gui=$root/usr/bin/velkor
  out=$(QT_QPA_PLATFORM=offscreen "$gui" --version 2>&1) || fail "velkor --version failed"
  [ "$out" = "velkor $version" ] || fail "velkor --version: $out"
  out=$(QT_QPA_PLATFORM=offscreen "$gui" --help 2>&1) || fail "velkor --help failed"
  grep -qxF "The program speaks German. Its help (German): $root/usr/share/velkor/velkor-hilfe.html" \
    <<<"$out" || fail "velkor does not find its installed help: $out"
  desktop-file-validate "$root/usr/share/applications/velkor.desktop" || fail "desktop entry"
  # Every MIME name of the entry is one the shared MIME database knows.
  for mime in $(sed -n 's/^MimeType=//p' "$root/usr/share/applications/velkor.desktop" | tr ';' ' '); do
    [ -f "/usr/share/mime/$mime.xml" ] || fail "unknown MIME type $mime in the desktop entry"
  done
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$scratch/as.log" 2>&1 ||
    { fail "appstreamcli validate"; cat "$scratch/as.log" >&2; }
fi

# The manual pages render without a warning and answer `man NAME`.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man $name: $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^SYNOPSIS' || fail "man $name has no SYNOPSIS"
  [ "$(MANPATH=$root/usr/share/man man -w "$name")" = "$page" ] || fail "man -w $name"
done
[ -f "$root/usr/share/man/man1/velkor-cli.1.gz" ] || fail "no velkor-cli(1)"

# The library through its pkg-config file, built and run against the scratch root.
pc=$(find "$root" -name velkorstats.pc)
cat >"$scratch/stats.cpp" <<'CPP'
#include <velkor/statistics.h>
#include <cstdio>
int main()
{
    const int a = velkor::stats::rand1(), b = velkor::stats::rand1(), c = velkor::stats::rand1();
    std::printf("%d %d %d %g\n", a, b, c, velkor::stats::round(2.5));
}
CPP
# shellcheck disable=SC2046
if g++ -std=c++20 -o "$scratch/stats" "$scratch/stats.cpp" \
  $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs velkorstats) 2>"$scratch/cc.log"; then
  out=$(LD_LIBRARY_PATH=$(dirname "$(find "$root" -name 'libvelkorstats.so.1')") "$scratch/stats")
  [ "$out" = "16838 5758 10113 3" ] || fail "libvelkorstats from its package: $out"
else
  fail "building against libvelkorstats-dev: $(cat "$scratch/cc.log")"
fi

# Completion. The lists must be the program's own: options, types and properties from --help,
# sort columns as --sort takes them (the JSON fields of a run over one picture, without the
# members that are no column, and the property names), each one accepted by the program.
bashCompletion=$root/usr/share/bash-completion/completions/velkor-cli
helpText=$("$cli" --help)
listOf() { sed -n "s/^$1 all, //p" <<<"$helpText" | tr -d ' ' | tr ',' ' '; }
helpOptions=$(sed -n 's/^  \(-[^ ]*\).*/\1/p' <<<"$helpText" | tr ',\n' '  ')
picture=$(find samples -name '*.png' | head -n1)
fields=$("$cli" -q --no-cache --format jsonl "$picture" | grep -o '"[A-Za-z]*":' | tr -d '":' |
  grep -vx -e failed -e error -e kind -e message -e warnings -e pathBytes)
# A property whose name is no field stands for its main column.
sortNames=$({
  echo "$fields"
  listOf 'Properties (-p):' | tr ' ' '\n' | grep -vxF -e all -f <(echo "$fields")
} | tr '\n' ' ' | sed 's/ $//')
for name in $sortNames; do
  "$cli" -q --files-from /dev/null --sort "$name" >/dev/null 2>&1 || fail "velkor-cli refuses --sort $name"
done
# shellcheck disable=SC2016
bash --norc --noprofile -c '
  source "$1"
  complete -p velkor-cli | grep -q -- "-F _velkor_cli velkor-cli" || { echo "not registered"; exit 1; }
  [ "$_velkor_cli_types" = "all $2" ] || echo "types differ from --help: $2"
  [ "$(echo $_velkor_cli_properties)" = "all $3" ] || echo "properties differ from --help: $3"
  [ "$(echo $_velkor_cli_sort_names)" = "$4" ] || echo "sort names differ from the program: $4"
  [ "$(echo $_velkor_cli_options)" = "$(echo $5)" ] || echo "options differ from --help: $5"
  # line | the words bash makes of it | expected replies
  while IFS="|" read -r line words expected; do
    COMP_LINE=$line COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$words"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velkor_cli
    [ "${COMPREPLY[*]}" = "$expected" ] || echo "\"$line\" completes to \"${COMPREPLY[*]}\", not \"$expected\""
  done <<CASES
velkor-cli -p sh|velkor-cli -p sh|sharpness
velkor-cli -p sharpness,no|velkor-cli -p sharpness,no|sharpness,noise
velkor-cli --properties=sat|velkor-cli --properties = sat|saturation
velkor-cli -t jp|velkor-cli -t jp|jpg
velkor-cli -t png,p|velkor-cli -t png,p|png,pcx png,pgm png,pct png,png png,ppm png,psd
velkor-cli -t wmf,e|velkor-cli -t wmf,e|wmf,emf
velkor-cli --format j|velkor-cli --format j|jsonl
velkor-cli --sort sharpness:d|velkor-cli --sort sharpness : d|desc
velkor-cli --sort=dpi|velkor-cli --sort = dpi|dpiX dpiY dpi dpiX:desc dpiY:desc dpi:desc
velkor-cli --sort colo|velkor-cli --sort colo|colourBalance colourCount colours colourBalance:desc colourCount:desc colours:desc
velkor-cli --rec|velkor-cli --rec|--recursive
velkor-cli -q --files|velkor-cli -q --files|--files-from
velkor-cli --files-from - --nu|velkor-cli --files-from - --nu|--null
velkor-cli --no-w|velkor-cli --no-w|--no-warnings
velkor-cli --no-c|velkor-cli --no-c|--no-cache
velkor-cli --exclude |velkor-cli --exclude|
velkor-cli -o -|velkor-cli -o -|
velkor-cli samples/tbgn2c16.png samples/hopper_g|velkor-cli samples/tbgn2c16.png samples/hopper_g|samples/hopper_gray.jpg
velkor-cli --files-from=samples/LIC|velkor-cli --files-from = samples/LIC|samples/LICENSES.tsv
CASES
' _ "$bashCompletion" "$(listOf 'File types (-t):')" "$(listOf 'Properties (-p):')" "$sortNames" \
  "$helpOptions" \
  >"$scratch/bash.log" 2>&1 || true
[ ! -s "$scratch/bash.log" ] || { fail "bash completion"; cat "$scratch/bash.log" >&2; }

# zsh: the function is found where the package puts it and bound to velkor-cli, and an
# interactive zsh (on a pseudo-terminal) offers the right matches on Tab.
if command -v zsh >/dev/null; then
  zshDir=$root/usr/share/zsh/vendor-completions
  # shellcheck disable=SC2016
  bound=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[velkor-cli]' \
    _ "$zshDir" 2>&1)
  [ "$bound" = "_velkor-cli" ] || fail "zsh completion is bound to '$bound'"
  # Prints the matches zsh offers for the line $2 (compadd is wrapped to tell them).
  cat >"$scratch/matches.zsh" <<'ZSH'
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1= ; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() { builtin compadd -O __m "$@"; builtin compadd "$@"; print -r -l -- "<m>"${^__m}; }'
zpty -w z "print '<ready>'"
zpty -r z line '*<ready>*'
zpty -r z line '*<ready>*'
zpty -n -w z "$2"$'\t'
out=""
while zpty -r -t z line 2>/dev/null || { sleep 0.3; zpty -r -t z line 2>/dev/null; }; do
  out+=$line
done
print -r -- "$out" | tr -d '\r' | grep -o '<m>[^<]*' | sed 's/^<m>//' | sort -u | tr '\n' ' '
zpty -d z
ZSH
  # After a lone '-' zsh offers every option, the same set as --help; after --sort= every
  # sort name, as the program takes them.
  while IFS='|' read -r line expected; do
    got=$(timeout 30 zsh -f "$scratch/matches.zsh" "$zshDir" "$line" 2>&1 || true)
    [ "$got" = "$expected " ] || fail "zsh completes \"$line\" to \"$got\", not \"$expected\""
  done <<CASES
velkor-cli -|$(tr ' ' '\n' <<<"$helpOptions" | grep . | sort -u | tr '\n' ' ' | sed 's/ $//')
velkor-cli --sort=|$(for name in $sortNames; do echo "$name" "$name:desc"; done | tr ' ' '\n' | sort -u | tr '\n' ' ' | sed 's/ $//')
velkor-cli -p sh|sharpness
velkor-cli -p sharpness,no|noise
velkor-cli -t e|emf
velkor-cli --sort=dpi|dpi dpi:desc dpiX dpiX:desc dpiY dpiY:desc
velkor-cli --sort=sharpness --re|--recursive
velkor-cli --format j|jsonl
velkor-cli samples/tbgn2c16.png samples/hopper_g|hopper_gray.jpg samples
CASES
fi

echo "Installed files:"
for deb in "${debs[@]}"; do
  echo "  $(dpkg-deb -f "$deb" Package):"
  dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print "    " substr($6, 2) ($7 ? " " $7 " " $8 : "")}'
done
[ $failures -eq 0 ] || { echo "check-packages: $failures problem(s)" >&2; exit 1; }
echo "check-packages: all packages pass"
