#!/usr/bin/env bash
# Prints what the installed bash completion offers for a few partial command lines, one line each.
# Run by InstallTest.cmake with the installation prefix as its argument.
set -eu
prefix=$1
PATH=$prefix/bin:$PATH
source "$prefix/share/bash-completion/completions/qxtool"
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _qxgamelib_complete
  echo "${COMPREPLY[*]}"
}
complete_line 'qxtool upd'
complete_line 'qxmain wa'
complete_line 'qxservice --keep'
complete_line 'qxtool search --exp'
