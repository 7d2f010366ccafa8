# F2 in a UTF-8 locale: PRN.TXT gets the list as the screen shows it, in UTF-8, a letter beyond
# ASCII and the glyphs of a record's control bytes included, so that no ESC or BEL of a record
# reaches whatever shows the file; the line ends and the form feed stay.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' $'\x8Fsa\e]0;T\a' 5551234 1 123 >"$WORK/PHONE.DAT"
start
wait_for "Number to Dial"
wait_for "Åsa←]0;T•"
keys F2
wait_file_holds PRN.TXT $'\f'
keys Escape
ended 0
expected=$(printf '%s      |%-35s|%-2s|%-15s|\r\n\f' 'Åsa←]0;T•' 5551234 1 123)
[ "$(cat "$WORK/PRN.TXT")" = "$expected" ] || fail "PRN.TXT holds: $(cat -v "$WORK/PRN.TXT")"
pass
