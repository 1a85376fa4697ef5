#!/usr/bin/env bash
# Both programs' refusals in every language, as a person reads them: each
# case of the table run in English (no LANG, LANG=C, an unknown language),
# German, French, Spanish and Brazilian Portuguese, read back as the whole
# line in that language, the file name as typed inside it and the exit
# code the same in each.
#   refusals_test.sh TOOL PAINTER            the table
#   refusals_test.sh --pseudo TOOL PAINTER TEMPLATE
#       the same cases with a pseudo-language made from the template, every
#       line in capitals inside ⟦ ⟧: a line or a part of one that does not go
#       through the catalogs shows in small letters, and fails
# shellcheck disable=SC1111,SC1112 # the languages' own quotation marks, as the lines hold them
set -euo pipefail

pseudo=false
if [ "${1-}" = --pseudo ]; then
    pseudo=true
    shift
fi
tool=$(realpath "$1") painter=$(realpath "$2") template=${3:+$(realpath "$3")}
# shellcheck source-path=SCRIPTDIR source=checks.sh
source "$(dirname "$0")/checks.sh"

# The files, in a folder of their own, named as a person types them.
mkdir "$work/files"
cd "$work/files"
printf 'slh.ALL.' >damaged.dat                        # ends before its object count
printf '\377\330\377\340\000\020JFIF\000' >photo.jpg  # a JPEG's first bytes
# A BMP's headers, 5000 x 5000 pixels at 24 bits: larger than a block may be.
printf 'BM\066\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\210\023\000\000\210\023\000\000\001\000\030\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' >huge.bmp
printf 'x' >picture.png

readonly PLAY_USAGE='block-painter [BLOCKS.dat | PICTURE...]'
readonly TOOL_USAGES='block-painter-blocks make OUT.dat IMAGE1 ... IMAGE8, or block-painter-blocks extract IN.dat DIR, or block-painter-blocks [play] BLOCKS.dat | PICTURE...'

# The cases: a name, the command, the exit code, then the line in English,
# German, French, Spanish and Brazilian Portuguese.
names=() commands=() codes=() lines=()
refusal() {
    names+=("$1") commands+=("$2") codes+=("$3")
    lines+=("$4" "$5" "$6" "$7" "$8")
}

# @ENOENT@ is the C library's reason, in its words for that language
# (no_such_file below): the program's part is the rest of the line.
refusal "a missing file" "tool play nowhere.dat" 2 \
    'block-painter: "nowhere.dat": @ENOENT@' \
    'block-painter: "nowhere.dat": @ENOENT@' \
    'block-painter: "nowhere.dat" : @ENOENT@' \
    'block-painter: "nowhere.dat": @ENOENT@' \
    'block-painter: "nowhere.dat": @ENOENT@'
refusal "a damaged block file" "tool play damaged.dat" 2 \
    'block-painter: cannot load the blocks: "damaged.dat": not a readable data file: the object count is missing' \
    'block-painter: kann die Blöcke nicht laden: "damaged.dat": keine lesbare Datendatei: die Anzahl der Objekte fehlt' \
    'block-painter: impossible de charger les blocs : "damaged.dat" : pas un fichier de données lisible : le nombre d’objets manque' \
    'block-painter: no se pueden cargar los bloques: "damaged.dat": no es un archivo de datos legible: falta el número de objetos' \
    'block-painter: não é possível carregar os blocos: "damaged.dat": não é um arquivo de dados legível: falta o número de objetos'
refusal "a damaged block file taken apart" "tool extract damaged.dat out" 2 \
    'block-painter-blocks: "damaged.dat": not a readable data file: the object count is missing' \
    'block-painter-blocks: "damaged.dat": keine lesbare Datendatei: die Anzahl der Objekte fehlt' \
    'block-painter-blocks: "damaged.dat" : pas un fichier de données lisible : le nombre d’objets manque' \
    'block-painter-blocks: "damaged.dat": no es un archivo de datos legible: falta el número de objetos' \
    'block-painter-blocks: "damaged.dat": não é um arquivo de dados legível: falta o número de objetos'
refusal "a JPEG" "tool play photo.jpg" 2 \
    'block-painter: "photo.jpg": is a JPEG picture, which block-painter does not read: save it as PNG in a paint program and play that' \
    'block-painter: "photo.jpg": ist ein JPEG-Bild, das block-painter nicht liest: speichern Sie es in einem Malprogramm als PNG und spielen Sie das' \
    'block-painter: "photo.jpg" : c’est une image JPEG, que block-painter ne lit pas : enregistrez-la en PNG dans un logiciel de dessin et jouez celle-ci' \
    'block-painter: "photo.jpg": es una imagen JPEG, que block-painter no lee: guárdela como PNG en un programa de dibujo y juegue esa' \
    'block-painter: "photo.jpg": é uma imagem JPEG, que o block-painter não lê: salve-a como PNG num programa de desenho e jogue essa'
refusal "a JPEG made into blocks" "tool make out.dat photo.jpg photo.jpg photo.jpg photo.jpg photo.jpg photo.jpg photo.jpg photo.jpg" 2 \
    'block-painter-blocks: "photo.jpg": is not a PNG or BMP picture' \
    'block-painter-blocks: "photo.jpg": ist kein PNG- oder BMP-Bild' \
    'block-painter-blocks: "photo.jpg" : n’est pas une image PNG ou BMP' \
    'block-painter-blocks: "photo.jpg": no es una imagen PNG ni BMP' \
    'block-painter-blocks: "photo.jpg": não é uma imagem PNG ou BMP'
refusal "nine pictures" "tool play 1.png 2.png 3.png 4.png 5.png 6.png 7.png 8.png 9.png" 1 \
    "block-painter: plays one block file, or one to eight PNG or BMP pictures, not 9 files (usage: $PLAY_USAGE)" \
    "block-painter: spielt eine Blockdatei oder ein bis acht PNG- oder BMP-Bilder, nicht 9 Dateien (Aufruf: $PLAY_USAGE)" \
    "block-painter: joue un fichier de blocs, ou une à huit images PNG ou BMP, pas 9 fichiers (utilisation : $PLAY_USAGE)" \
    "block-painter: juega un archivo de bloques, o de una a ocho imágenes PNG o BMP, no 9 archivos (uso: $PLAY_USAGE)" \
    "block-painter: joga um arquivo de blocos, ou de uma a oito imagens PNG ou BMP, não 9 arquivos (uso: $PLAY_USAGE)"
refusal "a picture too large" "tool play huge.bmp" 2 \
    'block-painter-blocks: "huge.bmp": is 5000 x 5000 pixels, more than the 800 x 600 a block may be' \
    'block-painter-blocks: "huge.bmp": ist 5000 x 5000 Pixel groß, mehr als die 800 x 600, die ein Block haben darf' \
    'block-painter-blocks: "huge.bmp" : fait 5000 x 5000 pixels, plus que les 800 x 600 permis pour un bloc' \
    'block-painter-blocks: "huge.bmp": mide 5000 x 5000 píxeles, más de los 800 x 600 que puede medir un bloque' \
    'block-painter-blocks: "huge.bmp": tem 5000 x 5000 pixels, mais do que os 800 x 600 permitidos para um bloco'
refusal "an unknown command word" "tool --shuffle" 1 \
    "block-painter-blocks: unknown option \"--shuffle\" (usage: ${TOOL_USAGES})" \
    "block-painter-blocks: unbekannte Option \"--shuffle\" (Aufruf: ${TOOL_USAGES//, or /, oder })" \
    "block-painter-blocks: option inconnue \"--shuffle\" (utilisation : ${TOOL_USAGES//, or /, ou })" \
    "block-painter-blocks: opción desconocida \"--shuffle\" (uso: ${TOOL_USAGES//, or /, o })" \
    "block-painter-blocks: opção desconhecida \"--shuffle\" (uso: ${TOOL_USAGES//, or /, ou })"
refusal "an unknown option among files" "tool play -x picture.png" 1 \
    "block-painter: unknown option \"-x\"; a file whose name begins with \"-\" goes after \"--\" (usage: $PLAY_USAGE)" \
    "block-painter: unbekannte Option \"-x\"; eine Datei, deren Name mit „-“ beginnt, gehört hinter „--“ (Aufruf: $PLAY_USAGE)" \
    "block-painter: option inconnue \"-x\" ; un fichier dont le nom commence par « - » se met après « -- » (utilisation : $PLAY_USAGE)" \
    "block-painter: opción desconocida \"-x\"; un archivo cuyo nombre empieza por «-» va después de «--» (uso: $PLAY_USAGE)" \
    "block-painter: opção desconhecida \"-x\"; um arquivo cujo nome começa com “-” vai depois de “--” (uso: $PLAY_USAGE)"
refusal "the painter without a display" "painter" 1 \
    'block-painter: cannot start the Allegro library: no system driver started (is there an X display?)' \
    'block-painter: kann die Allegro-Bibliothek nicht starten: kein Systemtreiber gestartet (gibt es eine X-Anzeige?)' \
    'block-painter: impossible de démarrer la bibliothèque Allegro : aucun pilote système n’a démarré (y a-t-il un affichage X ?)' \
    'block-painter: no se puede iniciar la biblioteca Allegro: no se inició ningún controlador del sistema (¿hay una pantalla X?)' \
    'block-painter: não é possível iniciar a biblioteca Allegro: nenhum driver de sistema foi iniciado (há uma tela X?)'

# Runs case `i` with the environment given after it; sets `said` (standard
# error, one line expected) and `code`.
run_case() {
    local i=$1
    shift
    local -a command
    read -r -a command <<<"${commands[i]}"
    case ${command[0]} in
    tool) command[0]=$tool ;;
    painter) command[0]=$painter ;;
    esac
    code=0
    env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LANG -u DISPLAY -u WAYLAND_DISPLAY "$@" \
        "${command[@]}" </dev/null >/dev/null 2>"$work/said" || code=$?
    said=$(cat "$work/said")
}

# The C library's words for a missing file under the environment given, as
# another program of the system says them (cat: "NAME: REASON"): its
# translations change from one release to the next, the program's do not.
no_such_file() {
    local said
    said=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LANG "$@" \
        cat "$work/nowhere" 2>&1 >/dev/null || true)
    said=${said##*: }
    [ -n "$said" ] || mismatch "the C library gives no reason for a missing file ($*)"
    printf '%s' "$said"
}
# expect LINE ENVIRONMENT...: the line, the C library's words in it.
expect() {
    local line=$1
    shift
    [[ $line != *@ENOENT@* ]] || line=${line//@ENOENT@/$(no_such_file "$@")}
    printf '%s' "$line"
}

if ! $pseudo; then
    languages=(de_DE.UTF-8 fr_FR.UTF-8 es_ES.UTF-8 pt_BR.UTF-8)
    # Each language's catalog planted outside the install, as the next
    # language's, and named in LANGUAGE by a path from the catalogs' folder
    # (enough "../" to reach "/"): an entry gettext would take for a folder,
    # which the programs drop, so the planted catalog is never read.
    catalogs=(de fr es pt_BR)
    up=$(printf '../%.0s' {1..64})
    for ((l = 0; l < 4; l++)); do
        planted=$work/planted/${languages[(l + 1) % 4]%%.*}/LC_MESSAGES
        mkdir -p "$planted"
        cp "$(dirname "$tool")/locale/${catalogs[l]}/LC_MESSAGES/block-painter.mo" "$planted/"
    done
    for ((i = 0; i < ${#names[@]}; i++)); do
        # English: no language at all, the C locale, and one nobody has.
        for setting in "" LANG=C LANG=xx_XX.UTF-8 "LANG=en_US.UTF-8 LANGUAGE=$up$work/planted/de_DE"; do
            # shellcheck disable=SC2086 # a setting is one or two words
            english=$(expect "${lines[i * 5]}" $setting)
            run_case "$i" $setting
            [ "$said" = "$english" ] || mismatch "${names[i]} (${setting:-no LANG}): \"$said\", not \"$english\""
            [ "$code" -eq "${codes[i]}" ] || mismatch "${names[i]} (${setting:-no LANG}): exit code $code, not ${codes[i]}"
        done
        for ((l = 0; l < 4; l++)); do
            expected=$(expect "${lines[i * 5 + l + 1]}" LANG="${languages[l]}")
            run_case "$i" LANG="${languages[l]}"
            [ "$said" = "$expected" ] || mismatch "${names[i]} (${languages[l]}): \"$said\", not \"$expected\""
            [ "$code" -eq "${codes[i]}" ] || mismatch "${names[i]} (${languages[l]}): exit code $code, not ${codes[i]}"
            # The same through LANGUAGE, as a desktop may set it over LANG.
            expected=$(expect "${lines[i * 5 + l + 1]}" LANG=en_US.UTF-8 LANGUAGE="${languages[l]%%.*}")
            run_case "$i" LANG=en_US.UTF-8 LANGUAGE="${languages[l]%%.*}"
            [ "$said" = "$expected" ] ||
                mismatch "${names[i]} (LANGUAGE=${languages[l]%%.*}): \"$said\", not \"$expected\""
            # A path before it is dropped: the planted catalog is not read.
            run_case "$i" LANG=en_US.UTF-8 LANGUAGE="$up$work/planted/${languages[l]%%.*}:${languages[l]%%.*}"
            [ "$said" = "$expected" ] ||
                mismatch "${names[i]} (LANGUAGE=../x:${languages[l]%%.*}): \"$said\", not \"$expected\""
        done
    done
else
    # The pseudo-language: the template's lines in capitals inside ⟦ ⟧, the
    # format directives kept, installed as German beside a copy of the
    # programs, where the install puts them (bin/, libexec/block-painter/,
    # share/locale/).
    mkdir -p "$work/bin" "$work/libexec/block-painter" "$work/share/locale/de/LC_MESSAGES"
    cp "$tool" "$work/bin/"
    cp "$painter" "$work/libexec/block-painter/"
    tool=$work/bin/$(basename "$tool") painter=$work/libexec/block-painter/$(basename "$painter")
    sed -e 's/charset=CHARSET/charset=UTF-8/' \
        -e 's/^"Plural-Forms: .*/"Plural-Forms: nplurals=2; plural=(n != 1);\\n"/' "$template" >"$work/template.pot"
    msgen "$work/template.pot" |
        msgfilter --keep-header -o "$work/pseudo.po" \
            sed -e 's/.*/⟦\U&\E⟧/' -e 's/%\([0-9]*\$\)\{0,1\}S/%\1s/g'
    msgfmt --check-format -o "$work/share/locale/de/LC_MESSAGES/block-painter.mo" "$work/pseudo.po"
    for ((i = 0; i < ${#names[@]}; i++)); do
        run_case "$i" LANG=de_DE.UTF-8
        [ "$code" -eq "${codes[i]}" ] || mismatch "${names[i]} (pseudo): exit code $code, not ${codes[i]}"
        # What is not words: the program's name, names as typed in quotes,
        # the usage lines, the system's reason in German.
        line=${said#block-painter: }
        line=${line#block-painter-blocks: }
        rest=$(printf '%s' "$line" | sed -e 's/"[^"]*"//g' -e "s/$(printf '%s' "$TOOL_USAGES" | sed 's/[][\.*^$/]/\\&/g; s/, or /.*/g')//" \
            -e "s/$(printf '%s' "$PLAY_USAGE" | sed 's/[][\.*^$/]/\\&/g')//" -e "s/$(no_such_file LANG=de_DE.UTF-8)//")
        case $line in
        ⟦*⟧) ;;
        *) mismatch "${names[i]} (pseudo): \"$said\" is not wrapped whole" ;;
        esac
        if printf '%s' "$rest" | grep -q '[a-z]'; then
            mismatch "${names[i]} (pseudo): \"$said\" has words that escaped translation: \"$rest\""
        fi
    done
fi

end_of_checks
say "all ${#names[@]} refusals as expected"
