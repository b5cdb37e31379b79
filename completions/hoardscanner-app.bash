# bash completion for hoardscanner-app

_hoardscanner_app() {
  local cur prev i command=""
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ $command == dupes ]]; then
    [[ $prev == --min-size ]] && return
    if [[ $prev == --keep ]]; then
      COMPREPLY=($(compgen -W 'oldest newest shortest-path first-in=' -- "$cur"))
      [[ ${#COMPREPLY[@]} == 1 && $COMPREPLY == first-in= ]] && compopt -o nospace
      return
    fi
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--min-size --json --keep --trash --link --clone --delete --dry-run' -- "$cur"))
    else
      COMPREPLY=($(compgen -d -- "$cur"))
    fi
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--no-browser --help --version' -- "$cur"))
  elif [[ -z $command ]]; then
    COMPREPLY=($(compgen -W 'dupes' -- "$cur") $(compgen -d -- "$cur"))
  fi
}
complete -o filenames -F _hoardscanner_app hoardscanner-app
