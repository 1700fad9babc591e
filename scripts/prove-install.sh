#!/usr/bin/env bash
# Proves on a Debian 12 machine that the package works: builds it, installs it with apt (which
# pulls in its dependencies), starts the installed program under Xvfb, waits for its window,
# and closes it. Removes the package again unless --keep is given. Run as root or with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

keep=false
[[ ${1:-} == --keep ]] && keep=true
title=${CORVENNA_WINDOW_TITLE:-Corvenna 1.0}
wait_seconds=${CORVENNA_WAIT_SECONDS:-30}

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "$@"; }

scripts/setup-deps.sh
# Only the proof needs these: a virtual X server and a way to find a window on it.
for p in xvfb xauth xdotool x11-utils; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends xvfb xauth xdotool x11-utils
    break
  fi
done

deb=$(scripts/package.sh | tail -n 1)
scripts/check-package.sh "$(dirname "$deb")" "$deb"
echo "prove-install: installing $deb"
(cd "$(dirname "$deb")" && apt_get install -y -qq "./$(basename "$deb")")
[[ $(command -v corvenna) == /usr/bin/corvenna ]] || {
  echo "prove-install: corvenna is not on PATH at /usr/bin" >&2
  exit 1
}
dpkg -L corvenna | grep -E '^/usr/(bin|share/(applications|metainfo|icons/hicolor/scalable))/.*[^/]$' |
  while read -r f; do [[ -f $f ]] && echo "prove-install: installed $f"; done

# Inside the X session: start the installed program from PATH as the launcher would, wait for
# its window by title, then close it. Exit 0 only when the window appeared.
session='
  corvenna >"$LOG" 2>&1 &
  pid=$!
  for ((i = 0; i < WAIT * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "prove-install: corvenna exited before showing its window" >&2
      exit 1
    fi
    if wid=$(xdotool search --onlyvisible --name "^${TITLE}\$" 2>/dev/null | head -n 1) &&
      [[ -n $wid ]]; then
      echo "prove-install: window \"$(xdotool getwindowname "$wid")\" is shown (id $wid)"
      xwininfo -id "$wid" 2>/dev/null | grep -E "Width|Height" | sed "s/^ */prove-install: /"
      kill "$pid"
      wait "$pid" 2>/dev/null || true
      exit 0
    fi
    sleep 0.1
  done
  echo "prove-install: no window titled \"$TITLE\" within ${WAIT}s" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
'
log=$(mktemp)
status=0
LOG=$log TITLE=$title WAIT=$wait_seconds xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash -c "$session" || status=$?
if ((status != 0)); then
  echo "prove-install: the program's output was:" >&2
  cat "$log" >&2
fi
rm -f "$log"

if ! $keep; then
  apt_get remove -y -qq corvenna
fi
if ((status == 0)); then
  echo "prove-install: OK, the installed corvenna starts and shows its window"
fi
exit "$status"
