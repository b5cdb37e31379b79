# bash completion for hoardscanner-app

_hoardscanner_app() {
  local cur prev i command=""
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --exclude|--exclude-from) ((i++)) ;;  # its value is no command
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  # What the scans leave out: a pattern is typed, a file of them is a file.
  local exclusions='--exclude --exclude-from --one-file-system -x'
  [[ $prev == --exclude ]] && return
  if [[ $prev == --exclude-from ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  case $command in
    dupes)
      [[ $prev == --min-size ]] && return
      if [[ $prev == --keep ]]; then
        COMPREPLY=($(compgen -W 'oldest newest shortest-path first-in=' -- "$cur"))
        [[ ${#COMPREPLY[@]} == 1 && $COMPREPLY == first-in= ]] && compopt -o nospace
        return
      fi
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--min-size --json --keep --trash --link --clone --delete --dry-run $exclusions" -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
    save)
      [[ $prev == --keep ]] && return
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--keep $exclusions" -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
    history)
      COMPREPLY=($(compgen -d -- "$cur"))
      ;;
    export)
      if [[ $prev == -o || $prev == --output ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-o --output $exclusions" -- "$cur"))
      else
        COMPREPLY=($(compgen -d -- "$cur"))
      fi
      ;;
    diff)
      [[ $prev == -d || $prev == --depth || $prev == -n || $prev == --top ]] && return
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-d --depth -n --top --now --json' -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    open)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--no-browser' -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    *)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--no-browser --help --version $exclusions" -- "$cur"))
      elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'dupes save history diff export open' -- "$cur") $(compgen -d -- "$cur"))
      fi
      ;;
  esac
}
complete -o filenames -F _hoardscanner_app hoardscanner-app
