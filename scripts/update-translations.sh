#!/usr/bin/env bash
# Refreshes the English translation source from every UI text in the code. lupdate keeps the
# translations already made and marks new texts unfinished; translate those before committing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dirs=()
for d in scene view3d slicing export pages shell update; do
    [ -d "$d" ] && dirs+=("$d")
done
lupdate -I "$root" -recursive "${dirs[@]}" -extensions cpp,h -no-obsolete -locations relative \
    -source-language zh_CN -target-language en_US -ts translations/SINTERDESK_en_US.ts
unfinished=$(grep -c 'type="unfinished"' translations/SINTERDESK_en_US.ts || true)
echo "unfinished entries: $unfinished"
