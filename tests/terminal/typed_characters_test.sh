# Characters beyond ASCII typed in a UTF-8 terminal are text: "Åsa" and the frame glyph "─" (code
# page 437 8Fh and C4h, the codes of Shift-Tab's and F10's second code + 128) go into the name,
# shown and saved as those bytes.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
keys -l 'Åsa─'
keys Tab 5 5 5 Tab
wait_for "║ÅSA─           │555 "
keys Escape
ended 0
restored
printf '\x8FSA\xC4%11s%-35s%2s%15s\r\n' '' 555 '' '' >"$WORK/expected.dat"
cmp -s "$WORK/expected.dat" "$WORK/PHONE.DAT" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
