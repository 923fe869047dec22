# bash completion for tq417-cli. The commands, options and their words are read from the
# program's own --help (once per shell), so they are always those of the installed version.

# Turns the usage text into lines the completion looks up:
#   opt  OPTION VALUED [WORD...]         a connection option; VALUED 1 when it takes a value
#   cmd  COMMAND [ARG]                   a command and the placeholder of its argument
#   sub  COMMAND SUBCOMMAND              a word that picks what a command does (records list)
#   copt COMMAND OPTION VALUED [WORD...] an option of one command
#   word COMMAND WORD...                 the words a command's argument takes (read, write)
_tq417_cli_parse() {
    awk '
    # VALUE|VALUE words of an option, without placeholders in capitals.
    function words(spec,    n, i, w, out) {
        n = split(spec, w, "|")
        if (n < 2) return ""
        out = ""
        for (i = 1; i <= n; i++) if (w[i] !~ /[A-Z]/) out = out " " w[i]
        return out
    }
    # Options in a synopsis: "[--what temp|res] [--count N]".
    function synopsis(cmd, text,    n, i, t) {
        gsub(/[][]/, "", text)
        n = split(text, t, " ")
        for (i = 1; i <= n; i++) {
            if (t[i] ~ /^--/) {
                if (i < n && t[i + 1] !~ /^--/) print "copt", cmd, t[i], 1 words(t[i + 1])
                else print "copt", cmd, t[i], 0
            } else if (i > 1 && t[i - 1] !~ /^--/ && !(cmd in arg)) {
                arg[cmd] = t[i]
            }
        }
    }
    # The words a READ or NAME=VALUE argument takes: b1..b4 is four, b=B1,... is b=.
    function described(cmd, text,    n, i, t, m, lo, hi, k, out) {
        if (!(cmd in arg) || arg[cmd] !~ /\.\.\.$/) return
        n = split(text, t, " ")
        out = ""
        for (i = 1; i <= n; i++) {
            if (match(t[i], /^[a-z]+[0-9]\.\.[a-z]+[0-9]$/)) {
                m = t[i]; sub(/[0-9]\.\..*/, "", m)
                lo = substr(t[i], length(m) + 1, 1); hi = substr(t[i], length(t[i]), 1)
                for (k = lo; k <= hi; k++) out = out " " m k (arg[cmd] ~ /=/ ? "=" : "")
            } else if (t[i] ~ /^[a-z][a-z0-9-]*=/) {
                m = t[i]; sub(/=.*/, "=", m); out = out " " m
            } else if (t[i] ~ /^[a-z][a-z0-9-]*$/) {
                out = out " " t[i] (arg[cmd] ~ /=/ ? "=" : "")
            }
        }
        if (out != "") print "word", cmd out
    }
    # A section: "Commands:", "Records (apply, ... one per run):".
    /^[A-Z][^:]*:$/ { section = $0; cmd = ""; next }
    section == "Commands:" && /^  [a-z]/ {
        line = substr($0, 3)
        cut = index(line, "  ")
        syn = cut ? substr(line, 1, cut - 1) : line
        desc = cut ? substr(line, cut) : ""
        split(syn, first, " ")
        cmd = first[1]
        # "records list [...]": a lower-case word after the command is a subcommand; each of
        # its lines adds options to those of the command.
        if (first[2] ~ /^[a-z]+$/) {
            print "sub", cmd, first[2]
            sub(/^[a-z]+ +[a-z]+ */, "", syn)
            subbed[cmd] = 1
            arg[cmd] = ""
        }
        synopsis(cmd, syn)
        if (!(cmd in listed)) print "cmd", cmd, (cmd in subbed ? "" : (cmd in arg ? arg[cmd] : ""))
        listed[cmd] = 1
        described(cmd, desc)
        next
    }
    section == "Commands:" && cmd != "" && /^   / {
        line = $0
        sub(/^ +/, "", line)
        if (line ~ /^\[/) synopsis(cmd, line)
        else described(cmd, line)
        next
    }
    section != "Commands:" && section != "" && /^  --/ {
        # The option and its value end where two spaces begin the description.
        line = substr($0, 3)
        cut = index(line, "  ")
        n = split(cut ? substr(line, 1, cut - 1) : line, t, " ")
        for (i = 1; i <= n; i++) {
            o = t[i]
            if (o !~ /^--/) continue
            if (o ~ /,$/) { sub(/,$/, "", o); print "opt", o, 0; continue }
            if (i < n && t[i + 1] !~ /^--/) print "opt", o, 1 words(t[i + 1])
            else print "opt", o, 0
            break
        }
    }'
}

_tq417_cli() {
    local prog=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ ${_tq417_cli_for-} != "$prog" ]]; then
        _tq417_cli_table=$("$prog" --help 2>/dev/null | _tq417_cli_parse)
        _tq417_cli_for=$prog
    fi
    local table=$_tq417_cli_table

    # The command is the first word that is neither an option nor an option's value, its
    # subcommand the next.
    local command= subcommand= i w valued map=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if [[ $w == --map-port ]] && ((i + 1 < COMP_CWORD)); then
            map+=("$w" "${COMP_WORDS[i + 1]}")
        elif [[ $w == --map-port=* ]]; then
            map+=("$w")
        fi
        if [[ $w == --* ]]; then
            [[ $w == *=* ]] && continue
            valued=$(awk -v o="$w" '($1 == "opt" && $2 == o) || ($1 == "copt" && $3 == o) {
                print ($1 == "opt" ? $3 : $4); exit }' <<<"$table")
            [[ $valued == 1 ]] && ((i++))
        elif [[ -z $command ]]; then
            command=$w
        elif [[ -z $subcommand ]]; then
            subcommand=$w
        fi
    done

    COMPREPLY=()
    # The value of an option: its words, a file, or the ports the port map knows (with the line's
    # own --map-port).
    local spec
    # A command's own option goes before a connection option of the same name (--format).
    spec=$(awk -v o="$prev" -v c="$command" '
        $1 == "copt" && $2 == c && $3 == o { $1 = $2 = $3 = ""; print; found = 1; exit }
        $1 == "opt" && $2 == o && general == "" { $1 = $2 = ""; general = $0 }
        END { if (!found && general != "") print general }' <<<"$table")
    if [[ -n $spec ]]; then
        read -r valued spec <<<"$spec"
        if [[ $valued == 1 ]]; then
            if [[ -n $spec ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$spec" -- "$cur")
            elif [[ $prev == --port ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$("$prog" "${map[@]}" ports 2>/dev/null |
                                                      awk '{ print $1 }')" -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            return 0
        fi
    fi

    if [[ $cur == -* ]]; then
        local options
        options=$(awk -v c="$command" '$1 == "opt" { print $2 }
                                       $1 == "copt" && $2 == c { print $3 }' <<<"$table")
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(awk '$1 == "cmd" { print $2 }' <<<"$table")" \
                                 -- "$cur")
    elif [[ -n $(awk -v c="$command" '$1 == "sub" && $2 == c' <<<"$table") ]]; then
        [[ -n $subcommand ]] ||
            mapfile -t COMPREPLY < <(compgen -W "$(awk -v c="$command" '$1 == "sub" && $2 == c {
                                         print $3 }' <<<"$table")" -- "$cur")
    else
        local argwords
        argwords=$(awk -v c="$command" '$1 == "word" && $2 == c { $1 = $2 = ""; print }' \
                   <<<"$table")
        if [[ -n $argwords ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$argwords" -- "$cur")
            # A NAME= word waits for its value.
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        elif [[ -n $(awk -v c="$command" '$1 == "cmd" && $2 == c { print $3 }' <<<"$table") ]]
        then
            # A command whose argument is a file (apply PROFILE).
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
    fi
    return 0
}
complete -F _tq417_cli tq417-cli
