#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing the
# painter need and that this machine lacks; configures build/ if it is not
# configured yet. Quick when everything is there.
#   tools/setup.sh [PACKAGE...]   also installs these (the Windows build's own)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
say_as=setup
cd "$project_root"

packages=(
    g++ make cmake pkg-config             # compiler and build
    liballegro4-dev                       # the library, its headers and dat
    googletest libgtest-dev               # unit tests
    xvfb xauth                            # a display for end-to-end tests
    x11-xkb-utils                         # setxkbmap: keyboard layouts in end-to-end tests
    weston xwayland                       # the end-to-end test on a Wayland desktop
    libx11-dev libxtst-dev libpng-dev     # the driver: keys, window pixels, PNG
    clang libclang-rt-dev                 # fuzzing and sanitizers (the release's own clang)
    clang-format                          # the C++ files as .clang-format lays them out
    llvm                                  # the fuzz campaign's coverage report
    libbenchmark-dev time                 # benchmarks; peak memory (/usr/bin/time -v)
    valgrind                              # start-up instructions (callgrind)
    desktop-file-utils dpkg-dev file      # install checks and the .deb
    shared-mime-info xdg-utils            # the block file's type, as desktops tell it
    libglib2.0-bin                        # gio: the desktop entry launched as a desktop does
    x11-utils                             # xmessage: a failure's dialog on the desktop
    lintian appstream man-db groff-base   # the package checker, metainfo and manual page checks
    zip                                   # the release's Windows ZIP, packed in order
    faketime locales diffoscope-minimal   # the release rebuilt a day later, in another language, compared
    gettext libc-l10n                     # the catalogs (xgettext, msgfmt); the C library's own words translated
    po4a                                  # the manual pages in the catalogs' languages
    "$@"
)

# ./test.sh runs the Windows and ARM builds side by side, each asking for
# its own packages here: one apt-get at a time.
exec 9>"${TMPDIR:-/tmp}/block-painter-setup.lock"
flock 9

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    say "installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
fi

# The languages the tests speak, and English beside them: generated once.
languages=(de_DE.UTF-8 fr_FR.UTF-8 es_ES.UTF-8 pt_BR.UTF-8 en_US.UTF-8)
# And one of each language the catalogs have (po/LINGUAS), so that a new
# language's manual pages are tested as LANG finds them: pt_BR gives
# pt_BR.UTF-8; sv, the country of its own name if Debian has it (sv_SE),
# else its first.
# shellcheck disable=SC2013 # the names, not the lines: a line may hold several
for language in $(grep -v '^#' po/LINGUAS); do
    supported=$(sed -n "s/^\(${language}\(_[A-Z]*\)\?\.UTF-8\) UTF-8\$/\1/p" /usr/share/i18n/SUPPORTED)
    upper=$(tr '[:lower:]' '[:upper:]' <<<"$language")
    chosen=$(grep -x "${language}_$upper.UTF-8" <<<"$supported" || grep -x "$language.UTF-8" <<<"$supported" ||
        head -n1 <<<"$supported")
    [ -n "$chosen" ] && [[ " ${languages[*]} " != *" $chosen "* ]] && languages+=("$chosen")
done
have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
absent=()
for language in "${languages[@]}"; do
    normal=$(printf '%s' "$language" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
    grep -qx "$normal" <<<"$have" || absent+=("$language")
done
if ((${#absent[@]})); then
    say "generating the locales ${absent[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    for language in "${absent[@]}"; do
        grep -q "^$language UTF-8" /etc/locale.gen 2>/dev/null ||
            echo "$language UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    done
    $sudo locale-gen >/dev/null
fi

[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
