# A mouse click (its button release, reported in SGR form) leaves the editor as Esc does: the
# typed contact is saved, and mouse reporting is off again afterwards.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
[ "$(t display -p -t "$PANE" '#{mouse_sgr_flag} #{mouse_standard_flag}')" = "1 1" ] ||
  fail "SGR mouse reporting was not switched on"
keys z o e Tab
wait_for "║ZOE "
keys -l $'\e[<0;40;12M\e[<0;40;12m'
ended 0
restored
grep -q "^ZOE \{12\}" "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
