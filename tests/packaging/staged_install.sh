#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build tree with DESTDIR into a scratch directory, as a package
# build does, and checks what arrived: the two programs, the four invocation
# names as symbolic links to them, the manual pages (compressed) and their
# links, the version in the pages, the changelog with this version on top,
# the bash completion under all six names, and the links in
# install_manifest.txt.
#   staged_install.sh CMAKE BUILD_DIR STAGE_DIR BINDIR MANDIR DOCDIR VERSION COMPLETIONS
# BINDIR, MANDIR, DOCDIR and COMPLETIONS (bash's completions) are the
# absolute install directories (prefix included).
set -eu
cmake=$1 build=$2 stage=$3 bindir=$4 mandir=$5 docdir=$6 version=$7 completions=$8

. "$(dirname "$0")/checks.sh"

rm -rf "$stage"
mkdir -p "$stage"
run_logged "$stage.log" "cmake --install" env DESTDIR="$stage" "$cmake" --install "$build"

# A program or page: a regular file, not a link.
expect_file() {
  [ -f "$stage$1" ] && [ ! -L "$stage$1" ] || fail "$1 is not an installed file"
}

# A link that names TARGET in its own directory and reaches a file.
expect_link() {
  if [ ! -L "$stage$1" ]; then
    fail "$1 is not a symbolic link"
  elif [ "$(readlink "$stage$1")" != "$2" ]; then
    fail "$1 points at $(readlink "$stage$1"), not $2"
  elif [ ! -f "$stage$1" ]; then
    fail "$1 does not reach a file"
  fi
}

# The manifest names each installed path, with or without the DESTDIR
# prefix (CMake versions differ there).
expect_listed() {
  grep -qxF -e "$1" -e "$stage$1" "$build/install_manifest.txt" || fail "$1 is not in install_manifest.txt"
}

for program in kw gw; do
  expect_file "$bindir/$program"
  [ -x "$stage$bindir/$program" ] || fail "$bindir/$program is not executable"
  expect_file "$mandir/man1/$program.1.gz"
  gzip -dc "$stage$mandir/man1/$program.1.gz" | grep -q "^\.TH .*$version" ||
    fail "$program.1.gz does not carry version $version"
done
for pair in kj:kw kf:kw gj:gw gf:gw; do
  name=${pair%%:*} target=${pair#*:}
  expect_link "$bindir/$name" "$target"
  expect_link "$mandir/man1/$name.1.gz" "$target.1.gz"
  expect_listed "$bindir/$name"
  expect_listed "$mandir/man1/$name.1.gz"
done
expect_file "$completions/kw"
grep -q "^complete -F _kwgw kw kj kf gw gj gf" "$stage$completions/kw" || fail "completions/kw registers no completion"
for name in kj kf gw gj gf; do
  expect_link "$completions/$name" kw
  expect_listed "$completions/$name"
done
expect_file "$docdir/changelog.gz"
gzip -dc "$stage$docdir/changelog.gz" | head -n 1 | grep -q "^kwgw ($version) " ||
  fail "changelog.gz does not begin with version $version"

if [ "$failures" -ne 0 ]; then
  echo "staged tree left in $stage"
  exit 1
fi
rm -rf "$stage" "$stage.log"
echo "staged install complete: programs, links, manual pages, changelog, completion and manifest"
