# First start without modem.dat: the banner and the port prompt offering 2; COM1 is chosen and
# stored, the run goes on with it, and the terminal is given back as it was.
source "$(dirname "$0")/lib.sh"

start
wait_for "Com Port modem is in 2"
wait_for "╔═════════════════════════════════════════╗"
screen_colours | grep -qF $'\e[34m\e[47m░' || fail "the banner's light shade is not blue on light grey"
[ ! -e "$WORK/modem.dat" ] || fail "modem.dat written before the port was chosen"
keys 1 Enter
leave_phone_list
ended 0
[ "$(file_text modem.dat)" = '1\r' ] || fail "modem.dat holds: $(file_text modem.dat)"
restored
pass
