# FIFOs named modem.dat and PHONE.DAT: start-up waits on neither. modem.dat counts as missing (the
# port prompt, whose answer is not stored over the FIFO), PHONE.DAT as the editor's file error;
# both stay FIFOs and the run ends normally.
source "$(dirname "$0")/lib.sh"

mkfifo "$WORK/modem.dat" "$WORK/PHONE.DAT"
start
wait_for "Com Port modem is in 2"
keys Enter
wait_for "ERROR SAVING modem.dat"
keys Space
wait_for "ERROR IN CREATING FILE"
keys Space
ended 0
restored
[ -p "$WORK/modem.dat" ] && [ -p "$WORK/PHONE.DAT" ] || fail "a FIFO was replaced: $(ls -l "$WORK")"
pass
