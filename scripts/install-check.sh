#!/usr/bin/env bash
# Checks that `cmake --install` works right after the README's first
# command: runs scripts/demo.sh in a fresh build directory, as in a fresh
# clone, installs that build into a staging directory (DESTDIR) and checks
# what landed there: every file of the install rules, the programs'
# --version against the project's version, the installed configuration
# naming the installed plugin, and the links of the installed documentation
# pointing at files that are installed too.
#
# Exits non-zero when anything is wrong, after reporting every failure; 77
# when a package the build uses is missing (the demo would install it).
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/checks.sh
source scripts/checks.sh

scripts/install-deps.sh --check build || exit
version=$(project_version)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
stage=$work/stage

echo "== scripts/demo.sh, building in $build"
if ! TARNWICK_DEMO_BUILD_DIR=$build scripts/demo.sh >"$work/demo.log" 2>&1; then
  cat "$work/demo.log" >&2
  echo "FAIL: scripts/demo.sh failed" >&2
  exit 1
fi
pass "scripts/demo.sh"

echo "== DESTDIR=$stage cmake --install $build"
if ! DESTDIR=$stage cmake --install "$build" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install after the demo failed" >&2
  exit 1
fi
pass "cmake --install after the demo"

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ -n "$prefix" ] || { echo "FAIL: no CMAKE_INSTALL_PREFIX in $build/CMakeCache.txt" >&2; exit 1; }
top=$stage$prefix
doc=$top/share/doc/tarnwick
for path in sbin/tarnwick bin/tarnwick-host share/man/man8/tarnwick.8.gz \
  share/man/man1/tarnwick-host.1.gz share/doc/tarnwick/copyright \
  share/doc/tarnwick/examples/sudoers.d/tarnwick; do
  if [ -f "$top/$path" ]; then pass "$prefix/$path"; else fail "not installed: $prefix/$path"; fi
done
mapfile -t confs < <(find "$stage" -name tarnwick.conf -path '*/zureva/zureva_agent2.d/plugins.d/*')
if [ ${#confs[@]} -ne 1 ]; then
  fail "want one installed plugins.d/tarnwick.conf, found: ${confs[*]:-none}"
elif grep -qx "Plugins.TARNWICK.System.Path=$prefix/sbin/tarnwick" "${confs[0]}"; then
  pass "${confs[0]#"$stage"} names $prefix/sbin/tarnwick"
else
  fail "${confs[0]#"$stage"} does not name $prefix/sbin/tarnwick in Plugins.TARNWICK.System.Path"
fi

echo "== versions"
for prog in "sbin/tarnwick:tarnwick $version" "bin/tarnwick-host:tarnwick-host (tarnwick) $version"; do
  path=${prog%%:*}
  want=${prog#*:}
  got=$("$top/$path" --version 2>&1) || true
  if [ "$got" = "$want" ]; then pass "$path --version: $got"; else fail "$path --version is '$got', want '$want'"; fi
done

echo "== links of the installed documentation"
# GitHub's anchor for a heading: lower case, blanks to '-', other
# punctuation dropped.
anchors() { sed -n 's/^#\{1,6\} \(.*\)/\1/p' "$1" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9_\n-'; }
before_links=$failures
shopt -s nullglob
docs=("$doc"/*.md)
[ ${#docs[@]} -gt 0 ] || fail "no documentation installed in $doc"
for page in "${docs[@]}"; do
  name=${page#"$stage"}
  # Markdown link targets that are neither web addresses nor mail.
  while read -r target; do
    file=${target%%#*}
    anchor=${target#"$file"}
    anchor=${anchor#\#}
    dest=$page
    [ -z "$file" ] || dest=$(dirname "$page")/$file
    if [ ! -e "$dest" ]; then
      fail "$name links to $target, which is not installed"
    elif [ -n "$anchor" ] && ! anchors "$dest" | grep -qx -- "$anchor"; then
      fail "$name links to $target, which has no heading for #$anchor"
    fi
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/' |
    grep -Ev '^(https?:|mailto:)' || true)
done
[ $failures -ne $before_links ] || pass "every link of ${docs[*]#"$stage"} resolves"

if [ $failures -ne 0 ]; then
  echo "== $failures install check(s) failed" >&2
  exit 1
fi
echo "== install checks passed"
