#!/usr/bin/env bash
# Takes a picture of every screen of the built program, to look at after a
# change: starts the program on the demo (scripts/start-demo.sh) under a
# private Xvfb display, opens each page, menu and dialog in turn with xdotool
# and writes one PNG per screen, plus titles.txt with the caption of every
# window seen on each. No window manager is needed.
#
#   scripts/screenshots.sh [output folder]     (default: build/screenshots)
#
# A tool for developers, not a test: nothing is compared. The demo's data is
# not changed; the windows are cancelled or closed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${VELMO_BUILD_DIR:-build}
out=$(realpath -m "${1:-$build/screenshots}")
program=$(realpath "$build/src/velmo")
mkdir -p "$out"
rm -f "$out"/*.png "$out/titles.txt"

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || {
        echo "screenshots: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    }
done

# A free display number.
display=${VELMO_SCREENSHOT_DISPLAY:-}
if [ -z "$display" ]; then
    for n in $(seq 90 140); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            display=$n
            break
        fi
    done
fi
[ -n "$display" ] || { echo "screenshots: no free X display" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do
    xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
done
unset QT_QPA_PLATFORM
# The desktop's default style and fonts, whatever the caller's session says.
unset QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS

count=0
# shot NAME: waits for the screen to settle, then writes NN-NAME.png of the
# whole screen and the captions of the windows on it.
shot() {
    sleep "${VELMO_SCREENSHOT_DELAY:-0.8}"
    count=$((count + 1))
    local file
    file=$(printf '%s/%02d-%s.png' "$out" "$count" "$1")
    import -window root "$file"
    {
        printf '%s:' "$(basename "$file")"
        for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
            local name
            name=$(xdotool getwindowname "$w" 2>/dev/null || true)
            [ -n "$name" ] && printf ' [%s]' "$name"
        done
        printf '\n'
    } >>"$out/titles.txt"
    echo "$(basename "$file")"
}

# The newest visible window of the program whose caption matches.
window() {
    local found
    found=$(timeout "${2:-10}" xdotool search --sync --onlyvisible --pid "$app" --name "$1" 2>/dev/null | tail -1) || true
    [ -n "$found" ] && echo "$found"
}

# focus WINDOW: gives it the keyboard (no window manager does it here).
focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}

key() {
    xdotool key --clearmodifiers "$@"
}

# click WINDOW X Y: a click at a point of the window.
click() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}

# The first start: a program without settings says so and opens the
# configuration dialog.
mkdir -p "$work/first"
cp "$program" "$work/first/velmo"
"$work/first/velmo" >"$work/first.log" 2>&1 &
app=$!
pids+=("$app")
if box=$(window '^Торналин$'); then
    shot first-start-not-configured
    focus "$box"
    key Return
fi
if config=$(window '^Конфигурация программы$'); then
    shot first-start-configuration
    focus "$config"
    key Escape
fi
sleep 1
if box=$(window '^Торналин$' 3); then
    shot first-start-cancelled
    focus "$box"
    key Return
fi
sleep 1
kill "$app" 2>/dev/null || true

# The demo.
scripts/start-demo.sh >"$work/demo.log" 2>&1 &
app=$!
pids+=("$app")
main=$(window '^Торналин$')
focus "$main"
shot main

# The pages, by their keys.
for page in F2:create F4:backup F5:restore F6:validate ctrl+F6:repair F7:fast-sweep \
    ctrl+F7:full-sweep ctrl+d:shutdown ctrl+u:bring-online F3:accounts F9:generators \
    F8:tables ctrl+e:sql; do
    focus "$main"
    key "${page%%:*}"
    shot "page-${page#*:}"
done

# The menus: the first one by a click, the others with the arrow keys.
focus "$main"
click "$main" 25 12
shot menu-service
for name in databases settings help; do
    key Right
    shot "menu-$name"
done
key Escape
click "$main" 25 12
key Down Down Down Down Down Down Right
shot menu-service-sweep
key Escape Escape

# The configuration dialog and the settings of one database. Escape does not
# close the configuration dialog: its Cancel button does.
focus "$main"
key F12
if config=$(window '^Конфигурация программы$'); then
    shot configuration
    focus "$config"
    key Tab ctrl+e
    if settings=$(window '^Конфигурация базы данных$'); then
        shot database-settings
        focus "$settings"
        # The other groups of the tree on the left.
        for group in files backup restore tables generators; do
            click "$settings" 60 12
            case $group in
                files) key Down Down ;;
                backup) key Down Down Down ;;
                restore) key Down Down Down Down ;;
                tables) key Down Down Down Down Down ;;
                generators) key Down Down Down Down Down Down ;;
            esac
            shot "database-settings-$group"
        done
        key Escape
    fi
    focus "$config"
    key ctrl+Tab
    shot configuration-users
    eval "$(xdotool getwindowgeometry --shell "$config")"
    click "$config" $((WIDTH - 45)) $((HEIGHT - 18))
    sleep 0.5
    if box=$(window '^Конфигурация программы$' 2) && [ "$box" != "$config" ]; then
        shot configuration-cancel
        key Escape
    fi
fi

# The about box, from the last menu.
focus "$main"
click "$main" 25 12
key Right Right Right Down Return
if about=$(window '^О программе$'); then
    shot about
    focus "$about"
    key Escape
fi

# A message box: the connection test.
focus "$main"
key ctrl+c
shot box-connection
key Return

# The SQL window's open and save dialogs.
focus "$main"
key ctrl+e
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
for button in open:62 save:84; do
    click "$main" $((WIDTH - 85)) "${button#*:}"
    if dialog=$(window '.' 3) && [ "$dialog" != "$main" ]; then
        shot "dialog-${button%%:*}"
        focus "$dialog"
        key Escape
    fi
done

# The SQL window: a query and its rows, then rows that come slowly (the wait
# window over the grid, and its Cancel).
focus "$main"
key ctrl+e
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
click "$main" 300 160
key ctrl+a
xdotool type --delay 5 'select * from rdb$relations'
key ctrl+Return
shot sql-query
key Return
shot sql-rows
click "$main" 300 160
key ctrl+a
xdotool type --delay 2 'execute block returns (i integer) as declare j integer; begin i = 0;
 while (i < 100000) do begin i = i + 1; if (i > 300) then begin j = 0;
 while (j < 300000) do j = j + 1; end suspend; end end'
key ctrl+Return
sleep 1
key Return
eval "$(xdotool getwindowgeometry --shell "$main")"
click "$main" 300 $((HEIGHT - 150))
key ctrl+End
sleep 0.3
key ctrl+End
sleep 1
shot sql-slow-rows
if pause=$(window '^Времени' 3); then
    eval "$(xdotool getwindowgeometry --shell "$pause")"
    click "$pause" $((WIDTH - 50)) $((HEIGHT - 20))
    shot sql-slow-rows-cancelled
    key Return
fi
click "$main" 300 160
key ctrl+a BackSpace

# A run: the wait window, then the report window. Validation reads the
# database and changes nothing.
focus "$main"
key F6
eval "$(xdotool getwindowgeometry --shell "$main")"
click "$main" $((WIDTH - 85)) $((HEIGHT - 64))
shot run
sleep 3
shot run-end
if report=$(window '\]\|Проверка' 5) && [ "$report" != "$main" ]; then
    shot report
    eval "$(xdotool getwindowgeometry --shell "$report")"
    focus "$report"
fi

# Leaving asks first: the last item of the first menu.
focus "$main"
click "$main" 25 12
key Up Return
shot box-exit
key Escape

echo "screenshots: $count pictures in $out"
