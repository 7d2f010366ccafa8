# The layer check refuses what the host must not include from the modelled program, and lets
# its program entries' headers and the platform's seam through.
source "$(dirname "$0")/lib.sh"

tree="$WORK/tree"
mkdir -p "$tree/tools" "$tree/host/commands" "$tree/host/calls"
cp "$SOURCE/tools/check-layers" "$tree/tools/"
git -C "$tree" init -q
plant() { printf '#include "%s"\n' "$2" >"$tree/$1"; }

plant host/commands/entries.cpp app/scripted_page.h
plant host/commands/seam.cpp platform/backend.h
bash "$tree/tools/check-layers" >"$WORK/clean.log" 2>&1 || fail "entry headers and the seam were refused"

plant host/commands/editor_buffers.cpp editor/editor.h
plant host/calls/paging_steps.cpp app/paging_call.h
plant host/driver.cpp serial/serial.h
plant host/calls/windows.cpp window/window.h
status=0
bash "$tree/tools/check-layers" >"$WORK/planted.log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "planted includes gave exit $status, not 1"
for refused in host/commands/editor_buffers.cpp host/calls/paging_steps.cpp host/driver.cpp \
  host/calls/windows.cpp; do
  grep -q "^$refused:1: includes" "$WORK/planted.log" || fail "$refused was not refused"
done
! grep -q "entries.cpp\|seam.cpp" "$WORK/planted.log" || fail "an allowed include was refused"
pass
