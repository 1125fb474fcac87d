# Helpers for the scripts that look at the program's window on an X server (Xvfb): sourced,
# not run. They read the server's own list of windows (xwininfo), so the program needs no
# hook of any kind.

# The id of the viewable top-level window whose title is exactly $1, or nothing.
viewable_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\":" | awk '{ print $1 }'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# Titles of the viewable windows whose title begins with $1, one a line.
viewable_titles_starting() {
  local line id
  { xwininfo -root -tree 2>/dev/null | grep -F " \"$1" || true; } | while read -r line; do
    id=${line%% *}
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      sed 's/^[^"]*"\([^"]*\)".*/\1/' <<<"$line"
    fi
  done
}

# Waits up to $2 seconds for the viewable window titled $1 while process $3 runs; prints its id.
wait_for_window() {
  local title=$1 seconds=$2 pid=$3 id tries
  for ((tries = 0; tries < seconds * 10; tries++)); do
    if id=$(viewable_window "$title"); then
      echo "$id"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended before its window \"$title\" appeared" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "no window \"$title\" within $seconds s" >&2
  return 1
}
