# Sourced by the scripts that build (scripts/test, scripts/bench) from the tree's root, with
# $root set: the compiler cache, keyed on paths below the tree, so that a clone elsewhere (the
# newcomer test's clean clone, the next CI run) reuses this build's objects.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
