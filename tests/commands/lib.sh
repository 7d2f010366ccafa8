# Helpers for the tests of the commands: a fresh folder, and what failed with its output.
set -euo pipefail

BIN=$(realpath "$1")
SOURCE=$(realpath "$2")
BINARY=$(realpath "$3")
TEST_NAME=$(basename "$0" .sh)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pagedial-$TEST_NAME.XXXXXX")
chmod 755 "$WORK"  # an unprivileged user runs some of the commands in it
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL ($TEST_NAME): $*" >&2
  for f in "$WORK"/*.log; do
    [ -s "$f" ] && { echo "--- $(basename "$f") ---" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}
pass() { echo "PASS ($TEST_NAME)"; }

# as_user COMMAND...: runs COMMAND as nobody when the tests run as root.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}
