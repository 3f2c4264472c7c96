# Sourced by the scripts that need a display of their own.
#
# start_private_xvfb: starts Xvfb on a display no other X server of this machine holds, exports
# DISPLAY and sets xvfb_pid. Xvfb picks the number itself (-displayfd): the lock files in /tmp
# only show the servers that share this /tmp, while a server in a chroot or a container on the
# same network still holds its display's socket, and a second Xvfb on that number dies.
start_private_xvfb() {
  local file n
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file" </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  # The number is written once the display accepts connections.
  for _ in $(seq 100); do
    [ -s "$file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  n=$(tr -dc 0-9 <"$file")
  rm -f "$file"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$n"
}
