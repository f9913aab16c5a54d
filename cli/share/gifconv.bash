# bash completion for gifconv
_gifconv() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --filter)
      COMPREPLY=($(compgen -W "triangle cubic lanczos2 lanczos3 spline16 spline36 area gaussian blackman" -- "$cur"))
      return ;;
    -o | --output)
      COMPREPLY=($(compgen -f -X '!*.[gG][iI][fF]' -- "$cur") $(compgen -d -- "$cur"))
      return ;;
    --out-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --fps | --delay | --width | --height | --loop | --threads | --jobs | --start | --end | --duration | --crop | --speed | --lossy | --colors | --max-size)
      COMPREPLY=()
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-o --output --fps --delay --width --height --keep-size --keep-frames --blend --filter --float
      --loop --start --end --duration --crop --speed --reverse --bounce -O --optimize --lossy --colors --max-size --threads --trace --each --out-dir --jobs --skip-existing -q --quiet -h --help --version" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _gifconv gifconv
