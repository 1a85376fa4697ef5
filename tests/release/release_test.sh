#!/usr/bin/env bash
# The release, made twice from the commit checked out (HEAD), must come out
# byte for byte the same:
#
#   release_test.sh
#
# Two clones of the commit in two temporary folders of different depth run
# tools/release.sh, the second a day later (faketime), with another umask,
# language and time zone. Each builds everything of its own but the Windows
# libraries (Allegro, zlib, libpng, libintl), copied from the checkout's
# build-windows/ when they are there, with the source indexes they were
# fetched by, the web's Allegro from its build-web/ likewise, and the ARM target trees from its build-arm/ (none of them is
# part of the release). A superseded pin does not stop these releases
# (--superseded-pins-ok): ./test.sh names it, and pins_test.sh tests the
# refusal. Then every file of the two dist/ folders is compared; on the
# first that differs, diffoscope says where. The packages (amd64, arm64,
# armhf) from dist/ must pass lintian, and no file may hold the folder it
# was built in.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=../../tools/lib.sh
source "$(dirname "$0")/../../tools/lib.sh"
say_as="release test"
source_dir=$project_root
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commit=$(git -C "$source_dir" rev-parse --verify HEAD)
[ -z "$(git -C "$source_dir" status --porcelain)" ] ||
    say "the working tree has changes not committed; the release is of HEAD, $commit"

# A clone of HEAD in $1, with the Windows library.
clone() {
    local dir=$1
    mkdir -p "$dir"
    git init -q "$dir"
    git -C "$dir" fetch -q "$source_dir" HEAD
    git -C "$dir" checkout -q --detach FETCH_HEAD
    [ "$(git -C "$dir" rev-parse HEAD)" = "$commit" ] || fail "the clone in $dir is not at $commit"
    local library
    for library in allegro zlib libpng gettext sources apt; do
        if [ -d "$source_dir/build-windows/$library" ]; then
            mkdir -p "$dir/build-windows"
            cp -a "$source_dir/build-windows/$library" "$dir/build-windows/"
        fi
    done
    # The web's Allegro likewise.
    for library in allegro sources apt; do
        if [ -d "$source_dir/build-web/$library" ]; then
            mkdir -p "$dir/build-web"
            cp -a "$source_dir/build-web/$library" "$dir/build-web/"
        fi
    done
    # The ARM target trees, Debian's own packages, likewise.
    local arch
    for arch in arm64 armhf; do
        if [ -f "$source_dir/build-arm/$arch/sysroot/recipe" ]; then
            mkdir -p "$dir/build-arm/$arch"
            cp -a "$source_dir/build-arm/$arch/apt" "$source_dir/build-arm/$arch/sysroot" \
                "$source_dir/build-arm/$arch/packages" "$dir/build-arm/$arch/"
        fi
    done
}

# Runs tools/release.sh in $1 with the environment that follows; its output
# goes to $1.log, and its time is said.
release() {
    local dir=$1 start=$SECONDS
    shift
    logged "tools/release.sh in $dir" "$dir.log" env -C "$dir" "$@" tools/release.sh --superseded-pins-ok
    say "tools/release.sh in $dir: $((SECONDS - start)) s"
}

first=$work/a/block-painter
second=$work/b/a-folder-with-a-much-longer-name/one/level/deeper/block-painter
clone "$first"
clone "$second"

# The second in German (a locale of its own: LOCPATH), which sorts and
# prints numbers otherwise.
mkdir -p "$work/locale"
localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" 2>/dev/null ||
    [ -f "$work/locale/de_DE.UTF-8/LC_COLLATE" ] || fail "localedef could not make de_DE.UTF-8"

# The first with a change not committed, which is not in its release (the
# two must still be the same) and which it names first and last.
echo "not committed" >"$first/notes.txt"
(umask 022 && release "$first" LC_ALL=C TZ=UTC)
(umask 077 && release "$second" LOCPATH="$work/locale" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
    TZ=Pacific/Kiritimati faketime -f +1d)
note="release: the working tree differs from HEAD; those changes are left out: the release is built from HEAD ($commit) as committed"
[ "$(head -1 "$first.log")" = "$note" ] && [ "$(tail -1 "$first.log")" = "$note" ] ||
    fail "with a change not committed, the first and last lines are not the note: $(head -1 "$first.log") ... $(tail -1 "$first.log")"
! grep -q "working tree differs" "$second.log" || fail "a clean checkout's release says it is not"

# The same files, with the same bytes.
names() { (cd "$1/dist" && find . -type f -printf '%P\n' | LC_ALL=C sort); }
[ "$(names "$first")" = "$(names "$second")" ] ||
    fail "the two dist/ folders hold different files:"$'\n'"$(diff <(names "$first") <(names "$second"))"
grep -q '_amd64\.deb$' <(names "$first") && grep -q '_arm64\.deb$' <(names "$first") &&
    grep -q '_armhf\.deb$' <(names "$first") && grep -qx block-painter-win64.zip <(names "$first") &&
    grep -qx block-painter-web.zip <(names "$first") &&
    grep -q '\.tar\.gz$' <(names "$first") && grep -qx block-painter-setup.exe <(names "$first") &&
    grep -qx SHA256SUMS <(names "$first") ||
    fail "dist/ lacks a file: $(names "$first" | tr '\n' ' ')"
(cd "$first/dist" && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS does not match dist/"
# The sums last: a file that differs says more than its sum.
while read -r name; do
    cmp -s "$first/dist/$name" "$second/dist/$name" && continue
    say "dist/$name differs; diffoscope says:" >&2
    diffoscope --text - --max-text-report-size 200000 \
        "$first/dist/$name" "$second/dist/$name" 2>&1 | head -300 >&2 || true
    fail "dist/$name is not the same in two builds of $commit"
done < <(names "$first" | grep -vx SHA256SUMS; echo SHA256SUMS)
say "the two dist/ folders are byte-identical (SHA256SUMS of the first, then the second):"
paste -d'\n' "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" | sed 's/^/  /'

# Neither build folder's path is in any file of the release, unpacked. (Not
# the checkout's own: nothing is built there, and a test file of the source
# may hold whatever path it was made in.)
unpacked=$work/unpacked
mkdir -p "$unpacked/deb" "$unpacked/zip" "$unpacked/source"
for deb in "$first"/dist/*.deb; do
    dpkg-deb -x "$deb" "$unpacked/deb/$(basename "$deb" .deb)"
done
for zip in "$first"/dist/*.zip; do
    mkdir -p "$unpacked/zip/$(basename "$zip" .zip)"
    (cd "$unpacked/zip/$(basename "$zip" .zip)" && cmake -E tar xf "$zip")
done
tar -xzf "$first"/dist/*.tar.gz -C "$unpacked/source"
found=$(grep -rlaF -e "$first" -e "$second" "$unpacked" || true)
[ -z "$found" ] || fail "a build folder's path is in: $found"

# Debian's checker on the packages as released.
code=0
report=$(lintian --no-override --fail-on error,warning "$first"/dist/*.deb 2>&1) || code=$?
[ "$code" -eq 0 ] || fail "lintian rejects dist/'s packages (exit code $code):"$'\n'"$report"
