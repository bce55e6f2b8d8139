#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL cluster on 127.0.0.1 (a free port), with
# the cluster's URL in CORVANE_TEST_PG_URL; the cluster is removed when the command ends.
#
#   pg-test-cluster.sh <command> [<argument>...]
#
# initdb refuses to run as root, so as root the cluster belongs to the postgres user.
set -euo pipefail
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [[ -z $bindir || ! -x $bindir/initdb ]]; then
  echo "pg-test-cluster.sh: PostgreSQL's server programs are missing (apt-get install postgresql)" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/corvane-pg.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as=(runuser -u postgres --)
fi
stop() {
  "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop EXIT
"${as[@]}" "$bindir/initdb" -D "$dir/data" -U corvane -A trust -E UTF8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
# A port from the ephemeral range; another one when it is taken.
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((49152 + RANDOM % 16000))
  if "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null; then
    break
  fi
  if ((attempt == 8)); then cat "$dir/server.log" >&2; exit 1; fi
done
"${as[@]}" "$bindir/createdb" -h 127.0.0.1 -p "$port" -U corvane corvane_test
export CORVANE_TEST_PG_URL="postgresql://corvane:secret@127.0.0.1:$port/corvane_test"
"$@"
