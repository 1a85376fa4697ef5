#!/usr/bin/env bash
# The Debian package:
#
#   package_test.sh BUILD_DIR
#
# cpack -G DEB: the package's files under /usr, its dependency on the
# Allegro 4 runtime and on x11-utils (xmessage), and one version in the
# package, its changelog, its AppStream release and its manual page.
set -euo pipefail
build=$1
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

deb=$(make_package)
depends=$(dpkg-deb -f "$deb" Depends)
# The two libraries Debian 13 renamed (64-bit time_t), by either name, so
# that the one package installs on Debian 12, 13 and later on every
# architecture, and an upgrade keeps it; built on 13 or later, the new name.
for library in liballegro4.4 libpng16-16; do
    grep -Eq "(^|, )${library//./\\.}t64( \| ${library//./\\.})? \(>= [^)]*\)(,|$)" <<<"$depends" ||
        fail "the package does not depend on ${library}t64 or $library: Depends: $depends"
done
# xmessage, the failure's dialog when the menu entry started the painter.
grep -Eq '(^|, )x11-utils( |,|$)' <<<"$depends" ||
    fail "the package does not depend on x11-utils: Depends: $depends"
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 ~ /^-/ { print $6 }' <<<"$listing" | LC_ALL=C sort)
[ "$files" = "$(sed 's|^|./usr/|' <<<"$installed_files")" ] ||
    fail "the package's files differ from the expected ones:"$'\n'"$files"
grep -Eq '^-rwxr-xr-x .* \./usr/bin/block-painter$' <<<"$listing" ||
    fail "the package's launcher is not executable"

# A release names its version in four places; a bump that misses one leaves
# the package, a software centre and the manual disagreeing.
version=$(dpkg-deb -f "$deb" Version)
tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
changelog_version=$(zcat "$tree/usr/share/doc/block-painter/changelog.gz" |
    dpkg-parsechangelog -l- -S Version)
release_version=$(grep -o '<release version="[^"]*"' "$tree/usr/$metainfo" | head -n1 |
    sed 's/.*"\(.*\)"/\1/')
man_version=$(zcat "$tree/usr/$man_page" | sed -n 's/^\.TH .*"block-painter \([^"]*\)".*/\1/p')
[ "$changelog_version" = "$version" ] && [ "$release_version" = "$version" ] &&
    [ "$man_version" = "$version" ] ||
    fail "versions differ: package $version, changelog $changelog_version," \
        "AppStream release $release_version, manual page $man_version"
