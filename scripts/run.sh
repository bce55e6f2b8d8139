#!/usr/bin/env bash
# Builds Corvane and starts it.
#
# Without settings of its own (no settings.dll beside the program, or one that still points
# at the local demo server), the bot gets a demo: the local server starts in the background
# with a channel of simulated users, a settings.dll pointing at it (a copy of
# tools/demo-settings.ini) is written if there is none, and the server stops when the bot
# exits. With your own settings, the bot just starts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what runs here: the bot and the local server (the tests take most of a full build).
cmake --build build -j"$(nproc)" --target corvane corvane-testserver

bot=build/src/ui/corvane
settings=build/src/ui/settings.dll
server=build/tools/corvane-testserver
server_log=build/corvane-testserver.log
# The demo's settings; the server gets the account they log on with.
demo_settings=tools/demo-settings.ini
demo_value() { sed -n "s/^$1=//p" "$demo_settings" | tr -d '\r' | head -n 1; }
demo_account=$(demo_value Username)
demo_password=$(demo_value Password)

points_at_demo() {
  grep -qiE '^[[:space:]]*server[[:space:]]*=[[:space:]]*"?127\.0\.0\.1:6112"?[[:space:]]*$' \
    <(tr -d '\r' <"$settings")
}

if [ -e "$settings" ] && ! points_at_demo; then
  exec "$bot"
fi

"$server" --script tools/demo.script --account "$demo_account:$demo_password" \
  >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '] listening:' "$server_log" && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The demo server did not start (is something else using ports 6112 or 9367?):" >&2
    cat "$server_log" >&2
    break
  fi
  sleep 0.1
done

if [ ! -e "$settings" ]; then
  # It holds a password: readable by its owner only, as the bot's own files are.
  install -m 600 "$demo_settings" "$settings"
fi

echo "Demo: a local Battle.net server runs on 127.0.0.1 (its log: $server_log)."
echo "Choose Connection > Connect in the bot to log on and watch the channel Corvane."
"$bot"
