# Ctrl-C is Ctrl-Break: the program ends at once with 130 and the terminal is given back.
source "$(dirname "$0")/lib.sh"

start
wait_for "Com Port modem is in 2"
keys C-c
ended 130
[ ! -e "$WORK/modem.dat" ] || fail "modem.dat written though the prompt was broken off"
restored
pass
