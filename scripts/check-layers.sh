#!/usr/bin/env bash
# Fails when a folder of src/ includes a folder above it. The layers, bottom first:
#   0 bnet, settings   (bnet includes nothing of the rest, settings nothing but itself)
#   1 client           (the contract the bot is written against)
#   2 console  3 roster  4 moderation  5 session  6 ui
# A file may include its own folder and folders of a lower layer, never one of its own layer.
# Of the bot's folders only the adapter session/NetworkClient.* may include bnet: the rest
# speak the contract (client) alone.
#
#   check-layers.sh [<src dir>]   check a tree (default: this repository's src/)
#   check-layers.sh --selftest    show that the check finds an upward include
set -euo pipefail
shopt -s extglob

declare -A layer=([bnet]=0 [settings]=0 [client]=1 [console]=2 [roster]=3 [moderation]=4
  [session]=5 [ui]=6)

check() {
  local src=$1 bad=0 file folder line target
  while IFS= read -r -d '' file; do
    folder=${file#"$src"/}
    folder=${folder%%/*}
    [[ -n ${layer[$folder]+x} ]] || continue
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%/*}
      [[ -n ${layer[$target]+x} && $target != "$folder" ]] || continue
      if [[ $target == bnet && ${file#"$src"/} != session/NetworkClient.@(h|cpp) ]]; then
        echo "${file#"$src"/}: only session/NetworkClient.* may include bnet: ${line#*#}" >&2
        bad=1
      elif ((layer[$target] >= layer[$folder])); then
        echo "${file#"$src"/}: $folder must not include $target: ${line#*#}" >&2
        bad=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$file" || true)
  done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
  return $bad
}

if [[ ${1-} == --selftest ]]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp"/{bnet,console,session}
  echo '#include "console/A.h"' >"$tmp/session/B.cpp"
  echo '#include "bnet/C.h"' >"$tmp/session/NetworkClient.cpp"
  echo '#include "bnet/C.h"' >"$tmp/session/NetworkClient.h"
  check "$tmp" 2>/dev/null || { echo "selftest: a clean tree was rejected" >&2; exit 1; }
  for other in console/A.h session/B.cpp; do
    echo '#include "bnet/C.h"' >>"$tmp/$other"
    if check "$tmp" 2>/dev/null; then echo "selftest: $other including bnet passed" >&2; exit 1; fi
    sed -i '/bnet\/C.h/d' "$tmp/$other"
  done
  echo '#include "session/B.h"' >"$tmp/console/D.cpp"
  if check "$tmp" 2>/dev/null; then echo "selftest: an upward include passed" >&2; exit 1; fi
  rm "$tmp/console/D.cpp"
  echo '#  include "settings/E.h"' >"$tmp/bnet/F.cpp"
  if check "$tmp" 2>/dev/null; then echo "selftest: bnet including settings passed" >&2; exit 1; fi
  echo "selftest passed"
  exit 0
fi

src=${1:-"$(dirname "$0")/../src"}
check "$src" && echo "The includes follow the layers."
