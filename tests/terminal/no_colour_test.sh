# NO_COLOR: the screen is drawn without any colour, in reverse and bold as a monochrome display
# shows it; outside a UTF-8 locale the frames are the terminal's own line drawing.
source "$(dirname "$0")/lib.sh"

# The parameters of every SGR sequence in what capture-pane -e gives, one a line.
sgr_params() { screen_colours | grep -oE $'\e\\[[0-9;:]*m' | tr -d $'\e[m' | tr ';' '\n'; }

printf '1\r\n' >"$WORK/modem.dat"
START_ENV=(NO_COLOR=1)
start
wait_for "Number to Dial"
colours=$(sgr_params | grep -cE '^(3[0-8]|4[0-8]|9[0-7]|10[0-7])$' || true)
[ "$colours" = 0 ] || fail "$colours colour parameters on a NO_COLOR screen"
sgr_params | grep -qx 7 || fail "no reverse video on a NO_COLOR screen"
keys Escape
ended 0
t kill-server
rm -f "$WORK/after.stty" "$WORK/exit.code"

START_ENV=(LANG=C LC_ALL=C)
start
wait_for "Number to Dial"
# tmux keeps line-drawing cells as their VT100 letters, marked by the shift to that set (SO).
shows "lqqqq" && screen_colours | grep -q $'\016' ||
  fail "the frames are not drawn in the terminal's line drawing"
lacks "+====" || fail "ASCII stand-ins for the frames"
keys Escape
ended 0
restored
pass
