# Shared start of the shell tests: BUILD_DIR and SOURCE_DIR from the command line, the
# tool, a scratch directory removed at exit, and a counter of failed checks.
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tool=$build/cli/brel32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
