# Ctrl-Z in the editor, run from an interactive shell: the shell's job control stops pagedial
# with the terminal given back (normal screen, no mouse), and fg brings the screen back exactly as
# it was, the edit typed before it still there and saved on Esc. During a call Ctrl-Z is refused:
# the call goes on to its end.
source "$(dirname "$0")/lib.sh"

printf '1\r\n' >"$WORK/modem.dat"
printf '%-15s%-35s%-2s%-15s\r\n' JOHN 5551234 3 123 >"$WORK/PHONE.DAT"
cat >"$WORK/tmux.conf" <<CONF
set -g default-terminal tmux-256color
set -g status off
set -g default-shell $(command -v bash)
CONF
t -f "$WORK/tmux.conf" new-session -d -s "$PANE" -x 80 -y 25 \
  env LANG=C.UTF-8 LC_ALL=C.UTF-8 PS1='shell$ ' PROMPT_COMMAND='echo "status $?"' \
  bash --norc --noprofile -i
wait_for 'shell$'
keys "cd '$WORK'" Enter
keys "'$BIN' --com2=none" Enter
wait_for "║JOHN "
keys -l "p"
wait_for "║pOHN "
before=$(screen_text)
cursor=$(cursor_at)

keys C-z
wait_for "Stopped"
flags=$(t display -p -t "$PANE" '#{alternate_on} #{mouse_any_flag}')
[ "$flags" = "0 0" ] || fail "the terminal was not given back while stopped: $flags"

keys "fg" Enter
same_screen() { [ "$(screen_text)" = "$before" ] && [ "$(cursor_at)" = "$cursor" ]; }
wait_until same_screen || fail "after fg the screen is not as it was"

keys F9
wait_for "Number to send 123"
keys Enter
wait_for "Dialing pOHN"
keys C-z
wait_gone "Dialing pOHN"
shows "Stopped" && fail "pagedial was stopped during the call"
wait_file_holds modem.log "COM1 1200 8N1: "

keys Escape
wait_for "status 0"
grep -q '^POHN ' "$WORK/PHONE.DAT" || fail "the edit was not saved: $(file_text PHONE.DAT)"
pass
