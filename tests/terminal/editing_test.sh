# A whole editing session in a real terminal: two contacts typed, the list printed with F2 to the
# printer file, Esc saves and sorts by name, and the terminal is given back.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
start
wait_for "Number to Dial"
keys j o h n Tab 5 5 5 1 2 3 4 Tab 1 Tab 1 2 3 Home Down
wait_for "║JOHN           │5551234                            │1         │123            ║"
keys a n n Tab 5 5 5 9 8 7 6 Tab 3 Tab 9 9 Home C-Home
wait_for "║ANN            │5559876                            │3         │99             ║"
wait_for " 1/2"
keys F2
record() { printf '%-15s|%-35s|%-2s|%-15s|\r\n' "$@"; }
expected_print=$(record JOHN 5551234 1 123; record ANN 5559876 3 99; printf '\f')
wait_file_holds PRN.TXT $'\f'
[ "$(cat "$WORK/PRN.TXT")" = "$expected_print" ] || fail "PRN.TXT holds: $(file_text PRN.TXT)"
keys Escape
ended 0
restored
expected_list=$(printf '%-15s%-35s%-2s%-15s\r\n' ANN 5559876 3 99 JOHN 5551234 1 123)
[ "$(cat "$WORK/PHONE.DAT")" = "$expected_list" ] || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
pass
