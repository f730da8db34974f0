# Sourced first by the scripts of tests.d that drive the built program: from $root and $BUILD it
# sets $build, $binary (`reelhaven`) and $py (a Python 3), and offers the checks that end a script
# with a failed result when something it needs is missing.
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
py=/usr/bin/python3
needs_tools() { # script name, then the tools
  local name=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$name: $tool is missing"
      echo "RESULT 0 1"
      exit 1
    fi
  done
}
needs_built() { # script name, then the programs
  local name=$1 program
  shift
  for program in "$@"; do
    if [ ! -e "$program" ]; then
      echo "$name: $program is not built"
      echo "RESULT 0 1"
      exit 1
    fi
  done
}
