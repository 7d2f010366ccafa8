# What pagedial does before it takes a terminal: --help and --version, bad settings, and being
# started without a terminal; none of them draws anything.
set -uo pipefail
BIN=$(realpath "$1")
fail() {
  echo "FAIL (without_terminal_test): $*" >&2
  exit 1
}
expect() {  # expect CODE TEXT-IN-OUTPUT COMMAND...
  local code=$1 text=$2
  shift 2
  local output status
  output=$("$@" 2>&1 </dev/null)
  status=$?
  [ "$status" = "$code" ] || fail "$*: exit code $status, expected $code"
  printf '%s' "$output" | grep -qF -- "$text" || fail "$*: no \"$text\" in: $output"
  case "$output" in *$'\e'*) fail "$*: wrote escape sequences: $output" ;; esac
}
expect 0 "--com1=DEVICE" "$BIN" --help
expect 0 "pagedial 0." "$BIN" --version
expect 2 "--com1: \"serial\"" "$BIN" --com1=serial
expect 2 "PAGEDIAL_PRINTER" env PAGEDIAL_PRINTER=lpt1 "$BIN"
expect 2 "takes no arguments" "$BIN" PHONE.DAT
expect 3 "standard input is not a terminal" "$BIN"
echo "PASS (without_terminal_test)"
