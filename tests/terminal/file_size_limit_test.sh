# Killed by a file size limit (SIGXFSZ, which has no handler of its own) while it writes the
# phone list: the terminal is given back, and pagedial dies of that signal.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
RUN_UNDER="prlimit --fsize=40"  # the new PHONE.DAT's first record is 69 bytes
start
ended $((128 + 25))
restored
pass
