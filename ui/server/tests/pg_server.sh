#!/usr/bin/env bash
# A throwaway PostgreSQL server for the hall ledger's tests, listening only on
# a Unix socket in its own folder, so parallel runs never meet:
#
#   pg_server.sh start INFO_FILE [OWNER_PID]   make and start one; INFO_FILE gets
#                                             its folder (socket and data) and
#                                             superuser, a line each
#   pg_server.sh stop INFO_FILE               stop it at once, remove its folder
#   pg_server.sh restart|halt|resume INFO_FILE  pg_ctl restart -m fast, stop -m
#                                             fast, start: faults for the tests
#   pg_server.sh reap INFO_FILE FOLDER        the watcher's: stop that folder's
#
# Started as `postgres` when run as root (initdb refuses root). A watcher
# stops the server and removes its folder once OWNER_PID (by default the
# caller) is gone, so a run that fails or is killed leaves nothing behind.
set -euo pipefail

fail() {
    echo "pg_server.sh: $*" >&2
    exit 1
}
[ $# -ge 2 ] || fail "usage: pg_server.sh start|stop|restart|halt|resume INFO_FILE [OWNER_PID]"
verb=$1
info=$2

# The newest installed release's programs: 15 on Debian 12, 17 on Debian 13.
bin=
for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
    [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] && bin=$dir
done
[ -n "$bin" ] || fail "no PostgreSQL server programs under /usr/lib/postgresql (scripts/install-deps.sh test)"

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    as_owner=(runuser -u postgres --)
fi

pg_ctl() { # ARGS...
    "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/log" "$@" >/dev/null
}
start_server() {
    # No TCP at all; the socket and its lock file in the folder only.
    pg_ctl -w -t 60 -o "-c listen_addresses='' -k $folder -c fsync=off -c max_connections=60" start
}
stop_server() {
    [ -d "$folder/data" ] && pg_ctl -m immediate stop 2>/dev/null || true
    rm -rf "$folder"
}
read_info() {
    [ -r "$info" ] || fail "$info: no server was started with it"
    folder=$(sed -n 1p "$info")
    [[ $folder == /tmp/tarmuno-pg.* ]] || fail "$info does not name a server folder of these tests"
}

case $verb in
start)
    owner=${3:-$PPID}
    # Under /tmp, which `postgres` can reach whatever folder the build is in.
    folder=$(mktemp -d /tmp/tarmuno-pg.XXXXXXXX)
    chmod 0755 "$folder"
    [ ${#as_owner[@]} -eq 0 ] || chown postgres: "$folder"
    # Whatever goes wrong from here, nothing is left behind.
    trap stop_server EXIT
    "${as_owner[@]}" "$bin/initdb" --no-sync -A trust -E UTF8 --locale=C.UTF-8 \
        -D "$folder/data" >"$folder/initdb.log" 2>&1 ||
        fail "initdb failed: $(cat "$folder/initdb.log")"
    start_server || fail "the server did not start: $(cat "$folder/log" 2>/dev/null)"
    superuser=$(stat -c %U "$folder/data")
    # The template each test's database is made from.
    "$bin/psql" -X -q -h "$folder" -U "$superuser" -d postgres -v ON_ERROR_STOP=1 \
        -c "CREATE DATABASE t" >/dev/null || fail "the template database could not be made"
    printf '%s\n%s\n' "$folder" "$superuser" >"$info"
    # The watcher: detached, its output nowhere, polling the owner once a
    # second. It stops its own server only: by then INFO_FILE may name the
    # next run's.
    setsid bash -c '
        while kill -0 '"$owner"' 2>/dev/null && [ -d "'"$folder"'" ]; do sleep 1; done
        exec "'"$0"'" reap "'"$info"'" "'"$folder"'"' </dev/null >/dev/null 2>&1 &
    trap - EXIT
    ;;
reap)
    folder=$3
    [[ $folder == /tmp/tarmuno-pg.* ]] || fail "'$folder' is no server folder of these tests"
    stop_server
    [ "$(sed -n 1p "$info" 2>/dev/null)" != "$folder" ] || rm -f "$info"
    ;;
stop)
    [ -r "$info" ] || exit 0
    read_info
    stop_server
    rm -f "$info"
    ;;
restart)
    read_info
    pg_ctl -w -t 60 -m fast restart
    ;;
halt)
    read_info
    pg_ctl -w -t 60 -m fast stop
    ;;
resume)
    read_info
    start_server
    ;;
*)
    fail "unknown verb '$verb'"
    ;;
esac
