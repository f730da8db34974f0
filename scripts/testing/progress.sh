# Sourced by the runners that wait on a program by the work it does, not by the clock: a program
# that keeps using the processor is slow (a busy machine), one that has used none for a while is
# stuck, and one that ended will never answer.

# tree_ticks PID: processor time used so far by PID and every process under it (clock ticks, the
# children it already reaped included); fails once PID has ended.
tree_ticks() {
  local total=0 todo=("$1") pid child stat f
  kill -0 "$1" 2>/dev/null || return 1
  while [ ${#todo[@]} -gt 0 ]; do
    pid=${todo[0]}
    todo=("${todo[@]:1}")
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    # The fields after the command name, which may itself hold spaces and parentheses.
    read -r -a f <<<"${stat##*) }"
    [ "${f[0]}" = Z ] && continue
    total=$((total + f[11] + f[12] + f[13] + f[14]))
    while read -r child; do todo+=("$child"); done < <(pgrep -P "$pid" 2>/dev/null)
  done
  echo "$total"
}

# until_done PID IDLE_SECONDS COMMAND...: runs COMMAND every quarter second until it succeeds, for
# as long as PID lives and it or its children used the processor within IDLE_SECONDS; fails when
# PID ended or stalled (the reason in $why), or after ten minutes whatever it does.
until_done() {
  local pid=$1 idle=$2 ticks last="" since=$SECONDS start=$SECONDS
  shift 2
  why=""
  for (( ; ; )); do
    "$@" && return 0
    if ! ticks=$(tree_ticks "$pid"); then
      why="the program ended"
      return 1
    fi
    if [ "$ticks" != "$last" ]; then
      last=$ticks
      since=$SECONDS
    elif ((SECONDS - since >= idle)); then
      why="the program used no processor time for $idle s"
      return 1
    fi
    if ((SECONDS - start >= 600)); then
      why="still not there after 600 s"
      return 1
    fi
    sleep 0.25
  done
}
