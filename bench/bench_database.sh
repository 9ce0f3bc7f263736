# Sourced by the benchmark scripts: the private server they run against, and
# the test database of about 100 MB (orders, order lines and log lines, with
# indexes).
#
#   start_bench_server NAME [PARENT]
#       starts a private server in a fresh temporary folder under PARENT
#       (default: $TMPDIR or /tmp; /dev/shm puts the server, its databases
#       and the copies in memory, out of the disk's noise), stopped and
#       removed on exit; sets work (the folder) and host ("host/port") and
#       loads the server's FB_HOST, FB_PORT, FB_PASSWORD and FB_DATA.
#       Needs root (the repository's folder).
#   make_bench_database HOST_TEXT DATABASE_PATH PASSWORD
#
# HOST_TEXT is "host/port"; the database is created by isql-fb as SYSDBA.
start_bench_server() {
    local parent=${2:-${TMPDIR:-/tmp}}
    [ -d "$parent" ] && [ -w "$parent" ] || { echo "no writable folder $parent" >&2; return 1; }
    work=$(mktemp -d "$parent/velmo-$1.XXXXXX")
    chmod 0777 "$work"
    # shellcheck disable=SC2064
    trap "\"$root/scripts/fbserver.sh\" stop \"$work/server\" >/dev/null 2>&1 || true; rm -rf \"$work\"" EXIT
    "$root/scripts/fbserver.sh" start "$work/server" >/dev/null
    # shellcheck disable=SC1091
    source "$work/server/server.env"
    host="$FB_HOST/$FB_PORT"
}

make_bench_database() {
    local host=$1 db=$2 password=$3
    isql-fb -q -b -user SYSDBA -password "$password" >/dev/null <<SQL
create database '$host:$db' page_size 8192 default character set UTF8;
create table orders (id integer not null primary key, customer varchar(60),
                     note varchar(200), amount numeric(15,2), made timestamp);
create table lines (id integer not null primary key, order_id integer, code varchar(20),
                    qty integer, price double precision);
create table log (id integer not null primary key, msg varchar(150), logged timestamp);
create index orders_customer on orders(customer);
create index lines_order on lines(order_id);
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 400000) do begin
    insert into orders values (:i, 'customer ' || mod(:i, 5000), rpad('order note ' || :i, 150, '.'),
                               :i * 1.5, timestamp '2020-01-01 00:00:00' + :i / 1000.0);
    i = i + 1;
  end
end^
execute block as declare i integer = 0; begin
  while (i < 600000) do begin
    insert into lines values (:i, mod(:i, 400000), 'item-' || mod(:i, 997), mod(:i, 17), :i / 7.0);
    i = i + 1;
  end
end^
execute block as declare i integer = 0; begin
  while (i < 250000) do begin
    insert into log values (:i, rpad('event ' || :i, 100, '-'), current_timestamp);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
}
