#!/usr/bin/env bash
# Starts and stops a private Firebird 3 server for tests and benchmarks.
#
#   fbserver.sh start DIR   create a fresh server in DIR (emptied first), start it on a
#                           free loopback port and wait until service_mgr answers;
#                           writes DIR/server.env (FB_HOST, FB_PORT, FB_USER, FB_PASSWORD,
#                           FB_DIR, FB_PID) and prints it
#                           (FB_EXTRA_CONF: more firebird.conf lines)
#   fbserver.sh stop DIR    stop the server started in DIR (SIGTERM to its pid)
#
# Works as root and as an ordinary user; touches nothing outside DIR.
set -euo pipefail
unset ISC_USER ISC_PASSWORD

FB_LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_ETC=/etc/firebird/3.0
SECURITY_SQL=/usr/share/firebird/3.0/security.sql
SERVER=/usr/sbin/firebird

die() { echo "fbserver: $*" >&2; exit 1; }

free_port() {
    python3 - <<'PY' 2>/dev/null || echo $((30000 + RANDOM % 20000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

stop_server() {
    local dir=$1
    [ -f "$dir/server.pid" ] || return 0
    local pid
    pid=$(cat "$dir/server.pid")
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        # Only a server that is still there: its pid may be another process's by now.
        if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
    fi
    rm -f "$dir/server.pid"
}

start_server() {
    local dir=$1
    [ -x "$SERVER" ] || die "$SERVER not found: install firebird3.0-server"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    stop_server "$dir"
    find "$dir" -mindepth 1 -delete
    mkdir -p "$dir/lock" "$dir/intl" "$dir/data"
    chmod 0777 "$dir/data"

    local port password
    port=$(free_port)
    password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' | cut -c1-12)

    cat > "$dir/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/security3.fdb
ServerMode = Super
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
CONF
    # Settings of a caller's own, one per line (FB_EXTRA_CONF="GCPolicy = cooperative").
    if [ -n "${FB_EXTRA_CONF:-}" ]; then
        printf '%s\n' "$FB_EXTRA_CONF" >> "$dir/firebird.conf"
    fi
    cat > "$dir/databases.conf" <<CONF
security.db = $dir/security3.fdb
CONF
    cp "$FB_ETC/plugins.conf" "$dir/plugins.conf"
    cp "$FB_LIB/intl/libfbintl.so" "$dir/intl/"
    cp "$FB_LIB/intl/fbintl.conf" "$dir/intl/" 2>/dev/null || true
    cp "$FB_LIB/firebird.msg" "$dir/" 2>/dev/null || true

    export FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock
    isql-fb -q -user SYSDBA >"$dir/init.log" 2>&1 <<SQL || { cat "$dir/init.log" >&2; die "cannot create the security database"; }
create database '$dir/security3.fdb';
input '$SECURITY_SQL';
create user SYSDBA password '$password';
commit;
SQL

    nohup "$SERVER" >"$dir/server.log" 2>&1 </dev/null &
    local pid=$!
    echo "$pid" > "$dir/server.pid"

    local ok=
    for _ in $(seq 1 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            cat "$dir/server.log" >&2
            die "the server ended at start"
        fi
        if fbsvcmgr "127.0.0.1/$port:service_mgr" -user SYSDBA -password "$password" \
               info_server_version >/dev/null 2>&1; then
            ok=1
            break
        fi
        sleep 0.1
    done
    if [ -z "$ok" ]; then
        stop_server "$dir"
        die "service_mgr does not answer on 127.0.0.1/$port"
    fi

    cat > "$dir/server.env" <<ENV
FB_HOST=127.0.0.1
FB_PORT=$port
FB_USER=SYSDBA
FB_PASSWORD=$password
FB_DIR=$dir
FB_DATA=$dir/data
FB_PID=$pid
ENV
    cat "$dir/server.env"
}

case "${1:-}" in
    start) [ -n "${2:-}" ] || die "usage: $0 start DIR"; start_server "$2" ;;
    stop)  [ -n "${2:-}" ] || die "usage: $0 stop DIR"; stop_server "$2" ;;
    *) die "usage: $0 start|stop DIR" ;;
esac
