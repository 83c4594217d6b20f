# The top of the repository as a reader of the documentation has it after the build,
# for the lines that name it R: a folder whose entries lead to those of the source tree,
# with the build under test as its build/. The lines themselves run elsewhere. python/
# is a copy, since pip builds the package in the folder it is given.
# Usage: repo_standin DIR (after prologue.sh, which sets $src and $build)
repo_standin() {
    mkdir -p "$1"
    local f
    for f in "$src"/*; do
        case ${f##*/} in
            build*) ;;
            python) cp -r "$f" "$1/python" && rm -rf "$1/python/build" "$1"/python/*.egg-info ;;
            *) ln -s "$f" "$1/${f##*/}" ;;
        esac
    done
    ln -s "$build" "$1/build"
}
