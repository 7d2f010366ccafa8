# A system log of the test's own (sourced after lib.sh, which gives WORK and fail): a receiver on
# the socket $WORK/log.sock appends each line it is sent to $SYSTEM_LOG, as "<PRIORITY>..." with
# any line feed in it made a blank, and with_own_log runs a command whose /dev/log is that socket,
# in a mount namespace of its own, so that a test reads every line a page sends, at its priority.
command -v python3 >/dev/null || fail "python3 is missing (make test installs it)"
command -v unshare >/dev/null || fail "unshare is needed"
command -v socat >/dev/null || fail "socat is missing (make test installs it)"

SYSTEM_LOG="$WORK/syslog.txt"
: >"$SYSTEM_LOG"
# Whoever the test runs a page as may write to the socket; the receiver ends with the test.
python3 -c '
import os, socket, sys
parent = os.getppid()
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o666)
s.settimeout(1)
with open(sys.argv[2], "ab", buffering=0) as out:
    while os.getppid() == parent:
        try:
            out.write(s.recv(65536).replace(b"\n", b" ") + b"\n")
        except socket.timeout:
            pass
' "$WORK/log.sock" "$SYSTEM_LOG" </dev/null >/dev/null 2>"$WORK/receiver.txt" &
system_log_receiver=$!
end=$((SECONDS + 20))
until [ -S "$WORK/log.sock" ]; do
  ((SECONDS < end)) || fail "the system log's socket never came: $(cat "$WORK/receiver.txt")"
  sleep 0.05
done

namespace=(unshare -m)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -r -m)
"${namespace[@]}" true 2>"$WORK/unshare.txt" ||
  fail "${namespace[*]} is refused here ($(cat "$WORK/unshare.txt")): a system log of the test's own needs a mount namespace, for an ordinary user in a user namespace of its own (refused in a chroot, or where kernel.unprivileged_userns_clone is 0)"
mkdir -p "$WORK/log-ns/dev"

# with_own_log COMMAND...: the shell becomes COMMAND, keeping its process id, with /dev/log the
# test's socket; the other devices are the system's own (bound from $WORK/log-ns/dev, where /dev
# is while /dev is a tmpfs). For a subshell or a background job.
with_own_log() {
  exec "${namespace[@]}" bash -c '
    set -e
    mount --rbind /dev "$1/dev"
    mount -t tmpfs none /dev
    for node in null zero tty urandom; do
      touch "/dev/$node"
      mount --bind "$1/dev/$node" "/dev/$node"
    done
    mkdir /dev/pts
    mount --rbind "$1/dev/pts" /dev/pts
    ln -s "$2" /dev/log
    shift 2
    exec "$@"' with_own_log "$WORK/log-ns" "$WORK/log.sock" "$@"
}

# system_log_drained: every line sent to the socket before now is in $SYSTEM_LOG (a line of the
# test's own goes after them, and the receiver takes them in order).
system_log_marks=0
system_log_drained() {
  system_log_marks=$((system_log_marks + 1))
  local mark="<15>drained $system_log_marks"
  printf '%s' "$mark" | socat - UNIX-SENDTO:"$WORK/log.sock"
  local end=$((SECONDS + 20))
  until grep -qxF -- "$mark" "$SYSTEM_LOG"; do
    ((SECONDS < end)) || fail "the system log's receiver never took: $mark $(cat "$WORK/receiver.txt")"
    sleep 0.05
  done
}
