# Completion of brel32's options in bash: option names, file names for the options and
# inputs that take files, directories for -T, and the modifiers of -k.
_brel32() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -o|--output|--control-file|--files0-from)
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
        -T|--temporary-directory)
            COMPREPLY=($(compgen -d -- "$cur")); return ;;
        -e|--control|-t|--field-separator|-S|--buffer-size|--parallel|--batch-size|--explain)
            COMPREPLY=(); return ;;
        -k|--key)
            COMPREPLY=($(compgen -W "1,1 2,2 3,3 1,1n 2,2n 1,1r 2,2nr 1,1f 1b,1" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-b --ignore-leading-blanks -c --check -C -f --ignore-case -k --key -m --merge
            -n --numeric-sort -o --output -r --reverse -s --stable -S --buffer-size -t --field-separator
            -T --temporary-directory -u --unique -z --zero-terminated --batch-size --debug --files0-from --parallel --sort
            -e --control --control-file --copy --crlf -q --quiet -v --verbose --check-statements --show-statements
            --explain --list-codes --help --version" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _brel32 brel32
