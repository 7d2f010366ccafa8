# Under a file size limit smaller than the list, the sort on leaving cannot write the sorted list:
# the write fails (no SIGXFSZ ends the program), the failure is told, the list stays as it was,
# nothing is left beside it, and the program ends normally with the terminal given back.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' ZED 5551234 1 123 ADAM 5559876 0 9 >"$WORK/PHONE.DAT"
cp "$WORK/PHONE.DAT" "$WORK/before.dat"
RUN_UNDER="prlimit --fsize=100"  # the sorted list is 138 bytes
start
wait_for "║ZED            │5551234"
keys Escape
wait_for "ERROR sorting PHONE.DAT"
keys Space
ended 0
restored
cmp -s "$WORK/PHONE.DAT" "$WORK/before.dat" || fail "PHONE.DAT holds: $(file_text PHONE.DAT)"
left=$(cd "$WORK" && ls -A | grep -F .PHONE.DAT || true)
[ -z "$left" ] || fail "left beside the list: $left"
pass
