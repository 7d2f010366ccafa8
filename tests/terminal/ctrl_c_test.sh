# Ctrl-C is Ctrl-Break: the program ends at once with 130 and the terminal is given back.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Name"
keys C-c
ended 130
restored
pass
