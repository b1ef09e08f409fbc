#!/usr/bin/env bash
# molvane_figures.sh — the Molvane program's own figures, under Xvfb at
# 1280x720 on software GL (Mesa, LIBGL_ALWAYS_SOFTWARE=1):
#
#   1. start to the main menu: a fresh save folder, the intro played
#      through (it cannot be skipped on a first start) until the main menu
#      logs "Menu - idle"; also the first frame on the screen (the shell
#      logs it once the frame after it is swapped, see kwtvShownLines.h);
#   2. start to the first playable frame of a mission the way a player
#      gets there, in the same runs as (1): from the main menu Play, on the
#      game-mode menu Scenario, on the level map OK on the first level and
#      on its story screen OK, which skips the story, until the in-game
#      menu logs "Mission - playing"; reported from the start and from the
#      main menu's "Menu - idle", and the part of that spent waiting for
#      the script's presses (from each screen's "Menu - idle" to the press
#      on it), so that the rest is the program's own, shown screen by
#      screen: the press to the next menu's "Menu - show N" and that line
#      to the menu's "Menu - idle" (its show animation);
#   3. start to the first playable frame from a saved game whose current
#      menu is the in-game menu on its pause panel (the way a program
#      closed mid-mission comes back), "Resume" pressed 500 ms after the
#      panel logs "Menu - idle", until "Mission - playing"; also the press
#      to that line;
#   4. frame times (median, 99th percentile) and resident memory during one
#      mission on the sample level 0, played on with a scripted shot every
#      three seconds for SOAK_SECONDS.
#
# The stand-in's script waits for the first log line that holds a text,
# and "Menu - idle" is logged by every menu, so the presses of (2) after
# the main menu come a fixed time after the screen's own first line (the
# game-mode menu's and the map's "onFrameEvent... 5", the story's
# "ap_Briefing::ap_Briefing() starts"): its show animation's length and a
# margin. A press that comes too early may be lost; the run then never
# reaches the mission, and the script stops with the run's folder named.
#
# Times of (1) to (3) are medians of RUNS runs. They are read from the
# stand-in's call journal (KWTV_JOURNAL): the program's log lines
# (KWTV_LOG_LINES=1) with their time since the program's first platform
# call. Frame times are the intervals between the program's frame swaps and
# the memory its resident set, both noted by a small preloaded library
# (scripts/molvane_frames.c) and lined up with the journal by the first
# frame's line: the shell writes it right after the second swap returns
# (a frame is on the screen once the next one is presented), so it stands
# for the library's second swap, not its first. The program runs on the
# real clock (it reads the time of day; the stand-in's script clock does
# not move it), so the soak lasts SOAK_SECONDS of real time. Nothing in
# the runs takes a screenshot before the mission is reached: a screenshot
# holds up the script's next events.
#
#   bash scripts/molvane_figures.sh                      # 10 runs, 10-minute soak
#   RUNS=3 SOAK_SECONDS=60 bash scripts/molvane_figures.sh
#
# Environment:
#   BUILD          the build folder (default build/native); needs Molvane,
#                  molvane_data and rmstool built:
#                  cmake --build build/native -j2 --target Molvane molvane_data rmstool
#   RUNS           runs of (1) and (2) together and of (3) (default 10)
#   SOAK_SECONDS   length of the mission of (4) (default 600; 0 skips it)
#   FIGURES_DIR    where the runs' folders go (default a new folder in /tmp)
#   FIGURES_ONLY   1: make no runs, read the figures again from the runs
#                  kept in FIGURES_DIR (RUNS and SOAK_SECONDS as they were)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/native}
runs=${RUNS:-10}
soak=${SOAK_SECONDS:-600}
molvane=$build/archery/program/Molvane
rmstool=$build/tools/rmstool/rmstool
make_runs=1
if [ "${FIGURES_ONLY:-0}" = 1 ]; then
  make_runs=0
  if [ -z "${FIGURES_DIR:-}" ] || [ ! -d "$FIGURES_DIR" ]; then
    echo "molvane_figures: FIGURES_ONLY=1 reads the runs kept in FIGURES_DIR; name an existing folder" >&2
    exit 2
  fi
fi
for f in "$molvane" "$rmstool" "$build/archery/program/data/l0.bin"; do
  if [ "$make_runs" = 1 ] && [ ! -e "$f" ]; then
    echo "molvane_figures: $f is missing; build Molvane, molvane_data and rmstool first" >&2
    exit 2
  fi
done
out=${FIGURES_DIR:-$(mktemp -d /tmp/molvane-figures.XXXXXX)}
mkdir -p "$out"
[ "$make_runs" = 0 ] || cc -shared -fPIC -O2 -o "$out/molvane_frames.so" "$root/scripts/molvane_frames.c" -ldl

# The saved game of (3) and (4): the menu manager's record with the
# in-game menu alone, visible, idle and paused, on level 0 in story mode.
menus="00000000000000010100000001000000000000000000000AF000000AF0FFFFFFFF0000FFFFFFFF01FFFFFFFF00000000000000000000000000000000FFFFFFFFFFFFFFFF00000000000000000000000200000001FFFFFFFF"
printf 'record 1 empty\nrecord 2 empty\nsaved 3 level=0 mode=0 menus=%s uid=0\n' "$menus" >"$out/mission.txt"

# run FOLDER SCRIPT [PRELOAD]: one start of Molvane in FOLDER (its save
# folder FOLDER/save must exist), the stand-in's script SCRIPT.
run() {
  local dir=$1 script=$2 preload=${3:-}
  printf '%s' "$script" >"$dir/script.txt"
  local -a env=(KWTV_SAVE_DIR="$dir/save" KWTV_SCRIPT="$dir/script.txt" KWTV_SCREENSHOT_DIR="$dir"
    KWTV_JOURNAL="$dir/journal.txt" KWTV_LOG_LINES=1 LIBGL_ALWAYS_SOFTWARE=1)
  # Preloaded into the program alone, not into the display script or Xvfb.
  local -a program=("$molvane")
  if [ -n "$preload" ]; then
    program=(env LD_PRELOAD="$out/molvane_frames.so" MOLVANE_FRAMES_OUT="$dir/frames.txt" "$molvane")
  fi
  env -u KWTV_HEADLESS "${env[@]}" timeout $((soak + 300)) \
    bash "$root/scripts/xvfb.sh" "${program[@]}" >"$dir/out.txt" 2>"$dir/err.txt" || {
    echo "molvane_figures: the run in $dir failed (see err.txt)" >&2
    exit 1
  }
}

# The player's way of (2) on the 1280 x 720 screen: Play and Scenario on
# the left of their menus, OK at the bottom right of the map and of the
# story screen. The last line ends a run that lost a press.
modes=log=MenuGameMode.onFrameEvent
map=log=MenuLevel.onFrameEvent
story="log=ap_Briefing::ap_Briefing()"
route="log=idle+300 mouse press 272 368 208
log=idle+400 mouse release 272 368 208
$modes+5500 mouse press 272 368 222
$modes+5600 mouse release 272 368 222
$map+3000 mouse press 272 1184 668
$map+3100 mouse release 272 1184 668
$story+3000 mouse press 272 944 533
$story+3100 mouse release 272 944 533
log=playing+1000 message 3
log=idle+120000 message 3
"

for ((i = 1; make_runs && i <= runs; ++i)); do
  d="$out/menu_$i"
  mkdir -p "$d/save"
  run "$d" "$route"
  d="$out/mission_$i"
  mkdir -p "$d/save"
  "$rmstool" write "$out/mission.txt" "$d/save/resources.Settings"
  run "$d" $'log=idle+500 mouse press 272 493 298\nlog=idle+600 mouse release 272 493 298\nlog=playing+1000 message 3\n'
done

if [ "$make_runs" = 1 ] && [ "$soak" -gt 0 ]; then
  d="$out/soak"
  mkdir -p "$d/save"
  "$rmstool" write "$out/mission.txt" "$d/save/resources.Settings"
  script=$'log=idle+500 mouse press 272 493 298\nlog=idle+600 mouse release 272 493 298\n'
  # A shot every three seconds into the sky at the top left, away from the
  # target, so that the mission goes on: press, draw back, release.
  for ((t = 2000; t < soak * 1000; t += 3000)); do
    script+="log=playing+$t mouse press 272 300 200"$'\n'
    script+="log=playing+$((t + 300)) move 320 260"$'\n'
    script+="log=playing+$((t + 1200)) mouse release 272 320 260"$'\n'
  done
  script+="log=playing+$((soak * 1000)) screenshot end.png"$'\n'
  script+="log=playing+$((soak * 1000 + 200)) message 3"$'\n'
  run "$d" "$script" preload
fi

python3 - "$out" "$runs" "$soak" <<'EOF'
import os, re, statistics, sys

out, runs, soak = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
line = re.compile(r'^(\d+\.\d+) T\d+ (.*)$')

def journal(folder):
    events = []
    with open(os.path.join(folder, 'journal.txt'), errors='replace') as f:
        for text in f:
            m = line.match(text.rstrip('\n'))
            if m:
                events.append((float(m.group(1)), m.group(2)))
    return events

def first(events, needle, after=-1.0):
    for t, what in events:
        if t > after and needle in what:
            return t
    raise SystemExit('molvane_figures: no "%s" in the journal' % needle)

def med(values):
    return statistics.median(values)

def waited(events, since, until):
    """The time between each press and the "Menu - idle" of the screen it
    was made on, summed over the presses from since to until; a press
    before its screen's idle waited nothing."""
    total, idle, last_press = 0.0, None, since
    for t, what in events:
        if t < since or t >= until:
            continue
        if '"Menu - idle' in what:
            idle = t
        elif what.startswith('=> mouse(') and what.endswith(', 0)'):
            if idle is not None and idle >= last_press:
                total += t - idle
            last_press = t
    return total

def steps(events, since, until):
    """Each screen of the way from since to until: the shown menu's number,
    the press that left the screen before to the "Menu - show N" line, and
    that line to the shown menu's "Menu - idle" (None when the menu took
    the next press before it logged that)."""
    found, press, shown = [], None, None
    for t, what in events:
        if t < since or t > until:
            continue
        if what.startswith('=> mouse(') and what.endswith(', 0)'):
            press = t
        elif '"Menu - show ' in what and press is not None:
            if shown is not None:
                found.append((shown[0], shown[1], None))
            shown = (what.split('"Menu - show ')[1].split('\\')[0], t - press, t)
            press = None
        elif '"Menu - idle' in what and shown is not None:
            found.append((shown[0], shown[1], t - shown[2]))
            shown = None
    return found

menu_idle, first_frame, playing, press_to_playing = [], [], [], []
screens = {}
route, route_from_menu, route_waits = [], [], []
for i in range(1, runs + 1):
    folder = os.path.join(out, 'menu_%d' % i)
    e = journal(folder)
    first_frame.append(first(e, 'showFrame(): first frame'))
    idle = first(e, '"Menu - idle')
    menu_idle.append(idle)
    try:
        p = first(e, '"Mission - playing')
    except SystemExit:
        raise SystemExit('molvane_figures: the way through the menus in %s did not reach the mission '
                         '(a press came before its screen took it?)' % folder)
    route.append(p)
    route_from_menu.append(p - idle)
    route_waits.append(waited(e, idle, p))
    for menu, leave, appear in steps(e, idle, p):
        screens.setdefault(menu, ([], []))
        screens[menu][0].append(leave)
        if appear is not None:
            screens[menu][1].append(appear)
    e = journal(os.path.join(out, 'mission_%d' % i))
    p = first(e, '"Mission - playing')
    playing.append(p)
    press_to_playing.append(p - first(e, '=> mouse(', first(e, '"Menu - idle')))

print('Molvane figures, %d runs each (ms since the program\'s first platform call; median, min..max)' % runs)
def show(name, values):
    print('  %-46s %8.0f   (%.0f..%.0f)' % (name, med(values), min(values), max(values)))
show('start to the first frame', first_frame)
show('start to the main menu (fresh start, intro)', menu_idle)
show('start to the first playable mission frame', route)
show('  main menu idle to the first playable frame', route_from_menu)
show('    of which waiting for the script\'s presses', route_waits)
show('    the program\'s own part', [a - b for a, b in zip(route_from_menu, route_waits)])
names = {'10': 'game modes', '3': 'level map', '1': 'story', '2': 'mission'}
for menu in sorted(screens, key=lambda m: list(names).index(m) if m in names else len(names)):
    leave, appear = screens[menu]
    name = names.get(menu, 'menu ' + menu)
    show('      press to %s shown' % name, leave)
    if appear:
        show('      %s shown to idle' % name, appear)
    if len(appear) < len(leave):
        print('        (%s took the next press before its idle in %d of %d runs)' %
              (name, len(leave) - len(appear), len(leave)))
show('saved pause panel: start to the playable frame', playing)
show('  of which Resume pressed to playing', press_to_playing)

if soak > 0:
    folder = os.path.join(out, 'soak')
    e = journal(folder)
    p = first(e, '"Mission - playing')
    end = first(e, '=> message(3', p)
    # Another menu or another mission line says the mission was left; the
    # mission clock's whole seconds ("Mission - clock=Ns") are the mission
    # going on.
    left = [what for t, what in e if p < t < end and ('"Menu - show' in what or
                                                      ('"Mission - ' in what and '"Mission - clock=' not in what))]
    frames, rss, renderer = [], [], 'unknown'
    with open(os.path.join(folder, 'frames.txt')) as f:
        for text in f:
            w = text.split()
            if w[0] == 'frame':
                frames.append(int(w[1]) / 1000.0)
            elif w[0] == 'rss':
                rss.append((int(w[1]) / 1000.0, int(w[2])))
            elif w[0] == 'renderer':
                renderer = text[len('renderer '):].strip()
    # The shell logs the first frame once the second swap has returned: the
    # preloaded library's clock at that swap minus the journal's. Lined up
    # by the first swap instead, every frame lands one (early, often long)
    # frame interval late in the journal's time.
    if len(frames) < 2:
        raise SystemExit('molvane_figures: fewer than two frame swaps noted in %s' % folder)
    offset = frames[1] - first(e, 'showFrame(): first frame')
    # From a second into the mission (the view has settled) to the
    # screenshot at its end, which holds up the frames for a moment.
    last = p + soak * 1000
    times = [t - offset for t in frames if p + 1000 <= t - offset <= min(end, last)]
    gaps = sorted(b - a for a, b in zip(times, times[1:]))
    p99 = gaps[min(len(gaps) - 1, int(round(0.99 * (len(gaps) - 1))))]
    # The screenshot at the mission's end holds the window's picture in the
    # program's memory for a moment: the last sample is taken before it.
    before = [k for t, k in rss if t - offset <= p + 1000]
    during = [(t - offset, k) for t, k in rss if p < t - offset < last]
    print('Mission of %d s on level 0 at 1280x720, renderer "%s":' % (soak, renderer))
    print('  frames %d, frame time median %.1f ms, 99th percentile %.1f ms, max %.1f ms' %
          (len(gaps), med(gaps), p99, gaps[-1]))
    if before and during:
        print('  resident memory: %d kB as the mission starts, %d kB after %.0f s, highest %d kB' %
              (before[-1], during[-1][1], (during[-1][0] - p) / 1000.0, max(k for t, k in during)))
    else:
        print('  resident memory: no samples during the mission')
    if left:
        print('  NOTE: the mission did not run the whole time: ' + '; '.join(left[:3]))
print('runs kept in ' + out)
EOF
