# Shared by run.sh and test.sh (sourced, not run).

# True when CMake has configured and generated the build folder to the end.
# A configure that was interrupted (Ctrl+C while the first run configures)
# can leave CMakeCache.txt without the build files; every later build would
# then fail with "ninja: error: loading 'build.ninja'". Such a folder is
# configured again.
#   build_folder_complete <folder>
build_folder_complete() {
  [ -f "$1/CMakeCache.txt" ] && { [ -f "$1/build.ninja" ] || [ -f "$1/Makefile" ]; }
}
