#!/usr/bin/env bash
# Runs page_folder_check.exe under Wine over a folder that holds links the
# host made (Wine cannot make junctions itself): out of the folder, to a
# folder outside, to the folder above, and to a file inside.
set -euo pipefail
bin_dir=$(cd "${1:?usage: page_folder_check.sh WINDOWS_BIN_DIR}" && pwd)
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
mkdir -p "$base/site" "$base/outside"
ln -s ../outside/secret.txt "$base/site/host-out.txt"
ln -s ../outside "$base/site/host-outdir"
ln -s .. "$base/site/host-up"
ln -s page.txt "$base/site/host-in.txt"
cd "$base"
wine "$bin_dir/page_folder_check.exe" "$base"
