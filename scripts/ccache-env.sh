# Sourced by the build and test scripts: one compiler cache in the user's cache folder, shared by
# every build of this checkout (and of other checkouts: paths are taken relative to the checkout,
# and the build folder's name is left out of the hash). Settings already in the environment win.
# The sloppiness lets precompiled headers and files just checked out be cached.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
