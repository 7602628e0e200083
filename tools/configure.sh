# Sourced by the scripts of tools/, from the top of the tree.
#
#   configure DIR [CMAKE ARGUMENTS...]
#   configure_with WRAPPER DIR [CMAKE ARGUMENTS...]   (emcmake, for the page)
#
# Configures the build folder DIR, RelWithDebInfo unless the arguments say
# otherwise. Ninja is named only when the folder is new: a folder keeps the
# generator that first configured it, and naming it again would be refused
# where another one made the folder.

configure_with() {
  local wrapper=$1 dir=$2
  shift 2
  local command=(cmake)
  if [ -n "$wrapper" ]; then
    command=("$wrapper" cmake)
  fi
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    generator=(-G Ninja)
  fi
  "${command[@]}" -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

configure() {
  configure_with "" "$@"
}
