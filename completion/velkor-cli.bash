# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for velkor-cli: options, the -t and -p lists (also after a comma), the
# --format values and the --sort columns (also with :desc), files elsewhere.

_velkor_cli_types="all jpg bmp gif iff tif pcx pgm pct png ppm psd sgi tga wmf emf heic heif avif webp jxl raw modern"
_velkor_cli_properties="all pixels resolution dpi frame compression coarseness sharpness noise
contrast brightness exposure balance saturation colours"
# --sort takes the JSON fields of the columns and the property names (their main column).
_velkor_cli_sort_names="path lastWriteTime fileSize width height pixelCount contentResolution
dpiX dpiY frameLeft frameTop frameRight frameBottom compression coarseness sharpness noise contrast
minLuminance maxLuminance brightness shadows highlights colourBalance saturation colourCount
pixels resolution dpi frame exposure balance colours"
# In the order of --help.
_velkor_cli_options="-h --help --version -r --recursive -t --types -p --properties -o --output
--format --sort --files-from -0 --null --shard --exclude --skip-hidden --strict-endings --resume
-j --jobs --memory -q --quiet --no-warnings --no-cache --cache"

# Words of $1 that start with $2, each after the prefix $3.
_velkor_cli_matches()
{
    local word
    for word in $1; do
        [[ $word == "$2"* ]] && COMPREPLY+=("$3$word")
    done
}

_velkor_cli()
{
    # The line up to the cursor, split at blanks only: bash also splits at '=' and ':', which
    # would tear --sort=name:desc apart.
    local line words cur prev
    if [[ -n ${COMP_LINE-} ]]; then
        line=${COMP_LINE:0:COMP_POINT}
        read -ra words <<<"$line"
        [[ $line == *[[:blank:]] ]] && words+=("")
    else
        words=("${COMP_WORDS[@]:0:COMP_CWORD+1}")
    fi
    cur=${words[-1]-}
    prev=""
    ((${#words[@]} > 1)) && prev=${words[-2]}
    local typed=$cur prefix=""
    if [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        prefix=${cur%%=*}=
        cur=${cur#*=}
    fi

    COMPREPLY=()
    local filenames=""
    case $prev in
    -t | --types | -p | --properties)
        local list=$_velkor_cli_types
        [[ $prev == -p || $prev == --properties ]] && list=$_velkor_cli_properties
        [[ $cur == *,* ]] && prefix+=${cur%,*},
        _velkor_cli_matches "$list" "${cur##*,}" "$prefix"
        # A further item may follow after a comma.
        compopt -o nospace 2>/dev/null
        ;;
    --format) _velkor_cli_matches "text csv jsonl" "$cur" "$prefix" ;;
    --sort)
        local names=$_velkor_cli_sort_names name
        for name in $_velkor_cli_sort_names; do names+=" $name:desc"; done
        _velkor_cli_matches "$names" "$cur" "$prefix"
        ;;
    -o | --output | --files-from | --cache)
        # A file ('-', standard output or input, is typed as it is).
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        filenames=1
        ;;
    -j | --jobs | --memory | --shard | --exclude) ;;
    *)
        if [[ $cur == -* && -z $prefix ]]; then
            _velkor_cli_matches "$_velkor_cli_options" "$cur" ""
        else
            # SOURCE: any number of folders and files.
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            filenames=1
        fi
        ;;
    esac
    [[ -n $filenames ]] && compopt -o filenames 2>/dev/null

    # Bash replaces only its own last word, which starts after the last '=' or ':'.
    local own=${COMP_WORDS[COMP_CWORD]-}
    if [[ $own == "=" || $own == ":" ]]; then
        own=""
    fi
    local before=${typed%"$own"}
    if [[ -n $before && $typed == *"$own" ]]; then
        local i
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]#"$before"}
        done
    fi
}

complete -F _velkor_cli velkor-cli
