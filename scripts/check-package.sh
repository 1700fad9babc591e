#!/usr/bin/env bash
# Checks a Corvenna Debian package: control fields, the exact file list, the launcher and the
# metainfo (validated when desktop-file-utils and appstream are installed), and that the packed
# batch program runs.
#
#   scripts/check-package.sh BUILD_DIR          packs BUILD_DIR (already built) with cpack first
#   scripts/check-package.sh BUILD_DIR FILE.deb checks FILE.deb, built from BUILD_DIR
#
# Exits 0 when the package is sound, 1 on the first group of faults, 77 when a validator is
# missing (everything else has been checked by then).
set -euo pipefail

build_dir=$(cd "${1:?usage: check-package.sh BUILD_DIR [FILE.deb]}" && pwd)
deb=${2:-}
scratch="$build_dir/package-check"
rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
  echo "check-package: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build_dir/CMakeCache.txt"

if [[ -z $deb ]]; then
  # A scratch output directory keeps this from touching packages the user built on purpose.
  (cd "$build_dir" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
  shopt -s nullglob
  debs=("$scratch"/out/corvenna_*.deb)
  shopt -u nullglob
  ((${#debs[@]} == 1)) || fail "expected one corvenna_*.deb from cpack, found ${#debs[@]}"
  deb=${debs[0]}
fi
[[ -f $deb ]] || fail "$deb: no such file"
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "corvenna_${version}_${arch}.deb" ]] ||
  fail "file name $(basename "$deb") should be corvenna_${version}_${arch}.deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == corvenna ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', project is $version"
[[ $(field Section) == web ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == "Corvenna developers" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ -n $(field Description | sed -n 2p) ]] || fail "Description has no long text"
depends=$(field Depends)
# The last four come from dpkg-shlibdeps: seeing them proves it ran over both programs.
for dep in libqt6multimedia6 qt6-qpa-plugins ca-certificates \
  libcurl4 libqt6core6 libqt6widgets6 libc6; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# Files: exactly these, so a stray install rule (a static library, a header) shows up here.
expected=(
  ./usr/bin/corvenna
  ./usr/bin/corvenna-check
  ./usr/share/applications/corvenna.desktop
  ./usr/share/metainfo/io.github.corvenna.Corvenna.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/corvenna.svg
)
for size in 16 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/corvenna.png")
done
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/files"
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
if ! diff -u "$scratch/expected" "$scratch/files" >"$scratch/files.diff"; then
  cat "$scratch/files.diff" >&2
  fail "file list differs (- missing, + unexpected)"
fi
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print $6}' |
  grep . && fail "programs above are not mode 755"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# Launcher, icon and metainfo must agree with each other.
desktop="$root/usr/share/applications/corvenna.desktop"
metainfo="$root/usr/share/metainfo/io.github.corvenna.Corvenna.metainfo.xml"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[[ -x $root/usr/bin/$exec_name ]] || fail "launcher runs '$exec_name', not in usr/bin"
[[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg ]] ||
  fail "launcher icon '$icon_name' is not installed"
grep -q '<launchable type="desktop-id">corvenna.desktop</launchable>' "$metainfo" ||
  fail "metainfo does not launch corvenna.desktop"
# Software centres show the newest release; a version bump must add one.
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no <release> for $version"
for size in 16 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/corvenna.png"
  # Bytes 16-23 of a PNG are its width and height, big-endian.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [[ $dims == "${size}x${size}" ]] || fail "${size}px icon is $dims"
done

# The packed (stripped) batch program still starts and answers.
"$root/usr/bin/corvenna-check" --help | grep -q -- --help ||
  fail "packed corvenna-check --help did not print its usage"

missing=()
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejected the launcher"
else
  missing+=(desktop-file-utils)
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 ||
    { cat "$scratch/appstream.log" >&2; fail "appstreamcli rejected the metainfo"; }
else
  missing+=(appstream)
fi

echo "check-package: $(basename "$deb") is sound"
if ((${#missing[@]})); then
  echo "check-package: not validated, install ${missing[*]} (scripts/setup-deps.sh)"
  exit 77
fi
