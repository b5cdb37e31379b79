#!/bin/bash
# Runs the bash completions as bash would, and the zsh ones through a zsh
# pseudo-terminal, in a folder holding one subfolder and one file: commands
# and options are offered, and only the folder where a folder is expected.
set -eu
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos" && : > "$work/pfile"
cd "$work"
failed=0

expect() {  # expect <what was offered> <what should be>
  if [ "$1" != "$2" ]; then
    echo "FAIL: $3: offered [$1], expected [$2]" >&2
    failed=1
  fi
}

complete_bash() {  # complete_bash <file> <function> <words...>; the last word is the one completed
  local file=$1 function=$2
  shift 2
  bash -c '
    source "$1"; function=$2; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    "$function"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"' _ "$file" "$function" "$@"
}

hs() { complete_bash "$source_dir/completions/hoardscanner.bash" _hoardscanner hoardscanner "$@"; }
app() { complete_bash "$source_dir/completions/hoardscanner-app.bash" _hoardscanner_app hoardscanner-app "$@"; }

expect "$(hs '')" "photos scan" "hoardscanner <tab>"
expect "$(hs --)" "--help --version" "hoardscanner --<tab>"
expect "$(hs scan '')" "photos" "hoardscanner scan <tab>"
expect "$(hs scan p)" "photos" "hoardscanner scan p<tab>"
expect "$(hs scan photos -)" "--depth --fresh --json --top -d -n" "hoardscanner scan photos -<tab>"
expect "$(hs scan photos --d)" "--depth" "hoardscanner scan photos --d<tab>"
expect "$(hs scan -d '')" "" "hoardscanner scan -d <tab>"
expect "$(hs scan --top 5 '')" "photos" "hoardscanner scan --top 5 <tab>"

expect "$(app '')" "diff dupes export history open photos save" "hoardscanner-app <tab>"
expect "$(app --)" "--exclude --exclude-from --help --no-browser --one-file-system --version" "hoardscanner-app --<tab>"
expect "$(app dupes '')" "photos" "hoardscanner-app dupes <tab>"
expect "$(app dupes photos --)" "--clone --delete --dry-run --exclude --exclude-from --json --keep --link --min-size --one-file-system --trash" "hoardscanner-app dupes photos --<tab>"
expect "$(app dupes photos --keep '')" "first-in= newest oldest shortest-path" "hoardscanner-app dupes photos --keep <tab>"
expect "$(app dupes --min-size '')" "" "hoardscanner-app dupes --min-size <tab>"
expect "$(app save '')" "photos" "hoardscanner-app save <tab>"
expect "$(app save photos --)" "--exclude --exclude-from --keep --one-file-system" "hoardscanner-app save photos --<tab>"
expect "$(app save photos --exclude '')" "" "hoardscanner-app save photos --exclude <tab>"
expect "$(app export photos --exclude-from '')" "pfile photos" "hoardscanner-app export photos --exclude-from <tab>"
expect "$(app export photos -)" "--exclude --exclude-from --one-file-system --output -o -x" "hoardscanner-app export photos -<tab>"
expect "$(app photos --exclude '')" "" "hoardscanner-app photos --exclude <tab>"
expect "$(app save --keep '')" "" "hoardscanner-app save --keep <tab>"
expect "$(app history '')" "photos" "hoardscanner-app history <tab>"
expect "$(app diff '')" "pfile photos" "hoardscanner-app diff <tab>"
expect "$(app diff 1 2 --)" "--depth --json --now --top" "hoardscanner-app diff 1 2 --<tab>"
expect "$(app diff -n '')" "" "hoardscanner-app diff -n <tab>"
expect "$(app export photos -o '')" "pfile photos" "hoardscanner-app export photos -o <tab>"
expect "$(app open '')" "pfile photos" "hoardscanner-app open <tab>"

if command -v zsh >/dev/null; then
  for f in _hoardscanner _hoardscanner-app; do
    zsh -n "$source_dir/completions/$f" || { echo "FAIL: $f does not parse" >&2; failed=1; }
  done
  # Completes a line in an interactive zsh and lists the matches offered.
  complete_zsh() {
    ZDOTDIR=$work HSC_LINE=$1 HSC_FPATH=$source_dir/completions zsh -f -c '
      zmodload zsh/zpty
      zpty z zsh -f -i
      zpty -w z "PS1=\"\" fpath=(\$HSC_FPATH \$fpath); autoload -Uz compinit; compinit -u -D"
      zpty -w z "zstyle \":completion:*\" list-separator \"\"; zstyle \":completion:*\" format \"\""
      zpty -w z "zstyle \":completion:*:descriptions\" format \"\"; setopt nolistambiguous; LISTMAX=1000"
      zpty -w z "bindkey \"^I\" list-choices"
      zpty -w z "print -r -- @@START"
      zpty -r z line "*@@START*"; zpty -r z line "*@@START*"
      zpty -n -w z "$HSC_LINE"$'"'"'\t'"'"'
      sleep 1
      out=""; while zpty -r -t z chunk; do out+=$chunk; done
      zpty -d z
      print -r -- "$out"' 2>/dev/null | tr -d '\r' | grep -oE -- "$2" | sort -u | tr '\n' ' ' | sed 's/ $//'
  }
  expect "$(complete_zsh 'hoardscanner ' 'scan|photos/?|pfile')" "photos/ scan" "zsh: hoardscanner <tab>"
  expect "$(complete_zsh 'hoardscanner scan ' 'photos/?|pfile')" "photos/" "zsh: hoardscanner scan <tab>"
  expect "$(complete_zsh 'hoardscanner scan photos --' '--[a-z]+')" "--depth --fresh --json --top" "zsh: hoardscanner scan photos --<tab>"
  expect "$(complete_zsh 'hoardscanner --' '--[a-z]+')" "--help --version" "zsh: hoardscanner --<tab>"
  expect "$(complete_zsh 'hoardscanner-app ' 'dupes|save|history|diff|export|open|photos/?|pfile')" "diff dupes export history open photos/ save" "zsh: hoardscanner-app <tab>"
  expect "$(complete_zsh 'hoardscanner-app save photos --' '--[a-z-]+')" "--exclude --exclude-from --keep --one-file-system" "zsh: hoardscanner-app save photos --<tab>"
  expect "$(complete_zsh 'hoardscanner-app diff 1 2 --' '--[a-z-]+')" "--depth --json --now --top" "zsh: hoardscanner-app diff 1 2 --<tab>"
  expect "$(complete_zsh 'hoardscanner-app open ' 'photos/?|pfile')" "pfile photos/" "zsh: hoardscanner-app open <tab>"
  expect "$(complete_zsh 'hoardscanner-app dupes photos --' '--[a-z-]+')" "--clone --delete --dry-run --exclude --exclude-from --json --keep --link --min-size --one-file-system --trash" "zsh: hoardscanner-app dupes photos --<tab>"
  expect "$(complete_zsh 'hoardscanner-app --' '--[a-z-]+')" "--exclude --exclude-from --help --no-browser --one-file-system --version" "zsh: hoardscanner-app --<tab>"
fi
exit $failed
