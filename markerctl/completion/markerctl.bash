# bash completion for markerctl. The commands and options come from markerctl's own help, so
# they are those of the markerctl that runs; ports come from 'markerctl ports'.

# The words a help text lists: its commands ("settings get") or its options ("--port").
_markerctl_help_commands()
{
    "$1" --help 2>/dev/null | sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z ]*[a-z]\)\( .*\)\{0,1\}$/\1/p' \
        | sed 's/ [A-Z[].*//; s/ --.*//'
}

_markerctl_help_options()
{
    "$@" --help 2>/dev/null | sed -n '/^Options:$/,/^$/s/^  \(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p'
}

_markerctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()

    case $prev in
    --port)
        COMPREPLY=($(compgen -W "$("$program" ports 2>/dev/null | cut -c3- | awk '{print $1}')" -- "$cur"))
        return
        ;;
    --out|--backup-dir)
        [ "$prev" = --backup-dir ] && COMPREPLY=($(compgen -d -- "$cur")) || COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --baud)
        COMPREPLY=($(compgen -W "auto" -- "$cur"))
        return
        ;;
    esac

    # The command typed so far: the words that are no option and no option's value.
    local words=() i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --port|--baud|--out|--backup-dir) ((i++)) ;;
        -*) ;;
        *) words+=("$word") ;;
        esac
    done

    local commands
    commands=$(_markerctl_help_commands "$program")
    local typed=${words[*]}
    local known= name
    while read -r name; do
        [ -n "$name" ] && [ "$typed" = "$name" -o "${typed#"$name" }" != "$typed" ] && known=$name
    done <<<"$commands"

    if [[ $cur == -* ]]; then
        if [ -n "$known" ]; then
            COMPREPLY=($(compgen -W "$(_markerctl_help_options "$program" $known)" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_markerctl_help_options "$program")" -- "$cur"))
        fi
        return
    fi
    if [ -z "$known" ]; then
        # The next word of a command: "settings" first, then "get", "set" or "diff".
        local next
        next=$(while read -r name; do
            [ -z "$typed" ] && echo "${name%% *}" && continue
            [ "${name#"$typed" }" != "$name" ] && echo "${name#"$typed" }" | cut -d' ' -f1
        done <<<"$commands" | sort -u)
        COMPREPLY=($(compgen -W "$next" -- "$cur"))
        return
    fi
    # A command's file, for the commands whose help lists one.
    if "$program" $known --help 2>/dev/null | grep -q '^Arguments:$'; then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -o filenames -F _markerctl markerctl
