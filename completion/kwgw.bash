# SPDX-License-Identifier: MIT
# Bash completion of kw, kj, kf (the sender) and gw, gj, gf (the receiver):
# their options, the values an option takes where there is a list to offer
# (ports, rates, directories), and file names where a file goes.  Installed
# as completions/kw, the other five names as links to it: bash-completion
# loads it by the name typed, and it registers all six.

# The options each name offers: its short letters, which of them take a
# value, and its long options.  The letters are those its manual page lists
# for that protocol.
_kwgw_options() {
  case $1 in
    kw)
      short='+ a b B C c d e f i k L l N n o P p q r S T t u v w X Y y'
      long='--recursive --help --version' ;;
    kj)
      short='a b B d f k P q t u v'
      long='--recursive --help --version' ;;
    kf)
      short='a b B k P q t u v'
      long='--help --version' ;;
    gw)
      short='+ a b B D e p P R q t u v w y'
      long='--create-dirs --output-dir --help --version' ;;
    gj)
      short='a b B D P q t u v y'
      long='--create-dirs --output-dir --help --version' ;;
    gf)
      short='a b B c D P q t v'
      long='--output-dir --help --version' ;;
  esac
  case $1 in
    k*) valued='B C c i L l P t w' ;;
    g*) valued='B P t w' ;;
  esac
}

_kwgw() {
  local name cur prev short long valued letter
  name=${1##*/}
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=
  if [ "$COMP_CWORD" -gt 0 ]; then prev=${COMP_WORDS[COMP_CWORD - 1]}; fi
  COMPREPLY=()
  _kwgw_options "$name"
  [ -n "$short" ] || return 0

  # The word before names an option that takes this word as its value: a
  # letter that takes one, at the end of a cluster (-vP), or a long option.
  letter=
  case $prev in
    --output-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0 ;;
    --*) ;;
    -?*) letter=${prev: -1} ;;
  esac
  if [ -n "$letter" ] && [[ " $valued " == *" $letter "* ]]; then
    case $letter in
      P)  # a port: COM N, a device, or - for the standard input and output
        if [[ $cur == /* ]]; then
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        else
          mapfile -t COMPREPLY < <(compgen -W "- 1 2 3 4 $(compgen -G '/dev/ttyS[0-9]*'; compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*')" -- "$cur")
        fi ;;
      B)
        mapfile -t COMPREPLY < <(compgen -W '1200 2400 4800 9600 19200 38400 57600 115200 230400 460800 921600' -- "$cur") ;;
    esac
    return 0  # a command, a length, a time-out: nothing to offer
  fi

  case $cur in
    --*)
      mapfile -t COMPREPLY < <(compgen -W "$long" -- "$cur")
      return 0 ;;
    -?*|-)
      local words='' l
      for l in $short; do words+=" -$l"; done
      mapfile -t COMPREPLY < <(compgen -W "$words $long" -- "$cur")
      return 0 ;;
  esac
  # The files to send; gf's one name to receive into.  gw and gj take none.
  case $name in
    k*|gf)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
  return 0
}

complete -F _kwgw kw kj kf gw gj gf
