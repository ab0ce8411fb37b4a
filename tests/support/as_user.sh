# Sourced by the tests that run programs as another user: run as root, they run them as nobody. Nobody cannot enter
# the clone when its folders are closed to others (a clone in /root is), so what nobody runs or reads is copied
# into a folder in /tmp that everyone may enter: $shared. (A TMPDIR of root's may be closed to others too.)
#   share FILE...        copies the files into $shared, readable by everyone, modes kept; prints the first copy
#   as_user COMMAND...   runs COMMAND as nobody (with TMPDIR /tmp) when root, as it is otherwise; libraries of the
#                        build that were copied into $shared are taken from there
# The caller removes $shared.

shared=$(mktemp -d /tmp/orvane-shared.XXXXXX) && chmod 755 "$shared" || exit 1

share() {
    cp -p "$@" "$shared/" || return 1
    for file in "$@"; do
        chmod a+r "$shared/${file##*/}"
    done
    echo "$shared/${1##*/}"
}

as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR=/tmp LD_LIBRARY_PATH="$shared" "$@"
    else
        env LD_LIBRARY_PATH="$shared" "$@"
    fi
}
