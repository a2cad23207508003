#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the packages of a build tree with CPack, a .deb and a .tar.gz, into
# a scratch directory and checks them: the .deb holds exactly the two
# programs, their four other names as links, the compressed manual pages
# with their links, the copyright file and the changelog, under /usr
# (dpkg-deb -c); its maintainer has an address; it depends on the
# C library and the C++ runtime and nothing else, as dpkg-shlibdeps found;
# unpacked into a staging root (dpkg -x) every name runs and says its
# version; the .tar.gz holds the same tree under a directory of its own.
#   package.sh CPACK BUILD_DIR WORK_DIR VERSION
# Without dpkg-deb or dpkg-shlibdeps (dpkg-dev) the test is skipped (77).
set -eu
cpack=$1 build=$2 work=$3 version=$4

for tool in dpkg-deb dpkg-shlibdeps dpkg; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (apt-get install --no-install-recommends dpkg-dev)"
    exit 77
  fi
done

. "$(dirname "$0")/checks.sh"

rm -rf "$work"
mkdir -p "$work"
run_logged "$work/cpack.log" cpack "$cpack" -G "DEB;TGZ" -B "$work" --config "$build/CPackConfig.cmake"

# What the package must hold, one path a line, links as "path -> target";
# the directories that lead to them come on top in each listing.
expected() {
  prefix=$1
  for program in gw kw; do echo "${prefix}bin/$program"; done
  for pair in gf:gw gj:gw kf:kw kj:kw; do echo "${prefix}bin/${pair%%:*} -> ${pair#*:}"; done
  echo "${prefix}share/bash-completion/completions/kw"
  for name in gf gj gw kf kj; do echo "${prefix}share/bash-completion/completions/$name -> kw"; done
  echo "${prefix}share/doc/kwgw/changelog.gz"
  echo "${prefix}share/doc/kwgw/copyright"
  for page in gw kw; do echo "${prefix}share/man/man1/$page.1.gz"; done
  for pair in gf:gw gj:gw kf:kw kj:kw; do echo "${prefix}share/man/man1/${pair%%:*}.1.gz -> ${pair#*:}.1.gz"; done
}

# A tar listing (tar tv or dpkg-deb -c) as paths, without the directories.
paths_of() {
  awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort
}

deb=$work/kwgw_${version}_$(dpkg --print-architecture).deb
tgz=$work/kwgw-${version}-Linux.tar.gz
[ -f "$deb" ] || fail "no $deb"
[ -f "$tgz" ] || fail "no $tgz"

if [ -f "$deb" ]; then
  dpkg-deb -c "$deb" >"$work/deb.list"
  paths_of <"$work/deb.list" >"$work/deb.paths"
  expected ./usr/ | sort >"$work/deb.expected"
  cmp -s "$work/deb.paths" "$work/deb.expected" ||
    fail "the .deb holds other files: $(diff "$work/deb.expected" "$work/deb.paths" | grep '^[<>]' | tr '\n' ' ')"

  [ "$(dpkg-deb -f "$deb" Package)" = kwgw ] || fail "package name $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  echo "$maintainer" | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "maintainer '$maintainer' is not 'Name <address>'"
  depends=$(dpkg-deb -f "$deb" Depends)
  names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*//; s/ //g' | sort | tr '\n' ' ')
  [ "$names" = "libc6 libstdc++6 " ] || fail "depends on '$depends', not on the C library and the C++ runtime alone"

  root=$work/root
  dpkg -x "$deb" "$root"
  for name in kw kj kf gw gj gf; do
    out=$("$root/usr/bin/$name" --version 2>&1) || fail "$name --version ended with $?"
    [ "$out" = "$name $version" ] || fail "$name --version printed '$out'"
  done
  gzip -dc "$root/usr/share/man/man1/kw.1.gz" | grep -q "^\.TH .*$version" || fail "kw.1.gz does not carry version $version"
  cmp -s "$root/usr/share/doc/kwgw/copyright" "$(dirname "$0")/../../LICENSE" || fail "copyright is not the licence"
fi

if [ -f "$tgz" ]; then
  tar tvzf "$tgz" | paths_of >"$work/tgz.paths"
  expected "kwgw-${version}-Linux/" | sort >"$work/tgz.expected"
  cmp -s "$work/tgz.paths" "$work/tgz.expected" ||
    fail "the .tar.gz holds other files: $(diff "$work/tgz.expected" "$work/tgz.paths" | grep '^[<>]' | tr '\n' ' ')"
fi

if [ "$failures" -ne 0 ]; then
  echo "packages and listings left in $work"
  exit 1
fi
cat "$work/deb.list"
echo "Depends: $depends"
rm -rf "$work"
echo "packages complete: $(basename "$deb") and $(basename "$tgz")"
