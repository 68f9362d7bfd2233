# Bash completion for qxtool, qxmain and qxservice. The commands and options come from the
# programs' own --help, so that the completion never lags behind them: the first word completes
# to a command (the lines under "commands:"), a word starting with "-" to an option of the
# command's help, anything else to a file name.
_qxgamelib_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} prog=${COMP_WORDS[0]} help
  COMPREPLY=()
  if ((COMP_CWORD == 1)) && [[ $cur != -* ]]; then
    help=$("$prog" --help 2>/dev/null | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
    if [[ -n $help ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$help" -- "$cur")
      return
    fi
  fi
  if [[ $cur == -* ]]; then
    if ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[1]} != -* ]]; then
      help=$("$prog" "${COMP_WORDS[1]}" --help 2>/dev/null)
    else
      help=$("$prog" --help 2>/dev/null)
    fi
    mapfile -t COMPREPLY < <(compgen -W "$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _qxgamelib_complete qxtool qxmain qxservice
