#!/usr/bin/env bash
# Saves docs/screenshot.png: the window after a finished run against a local web server, under
# Xvfb, and docs/screenshot-menu.png: the same with the Tools menu open. The server answers both
# the backlink pages and the PageRank queries.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out=${1:-docs/screenshot.png}
menu_out=${2:-docs/screenshot-menu.png}

cmake -S . -B "$build_dir" -G Ninja -DCORVENNA_WERROR=ON >/dev/null
cmake --build "$build_dir" --parallel 2 --target corvenna_screenshot

work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

mkdir -p "$work/site"
page() { printf '<html><head><title>%s</title></head><body>%s</body></html>\n' "$1" "$2" >"$work/site/$1.html"; }
page garden-notes '<p>Tools we like: <a href="http://my-shop.example/">Corvenna Hardware</a></p>'
page weekly-links '<p>Links: <a href="http://my-shop.example/tools" rel="nofollow">handy tools &amp; more</a></p>'
page forum-thread '<p>No link to the shop here.</p>'
page diy-blog '<p>See <a href="http://my-shop.example/">the best shop</a> for parts.</p>'
page review-site '<p><a href="http://my-shop.example/">MY-SHOP.EXAMPLE</a></p>'
page old-directory '<p><a href="http://other.example/">someone else</a></p>'

# PageRank answers: "Rank_1:1:<n>", n taken from the queried page's name so ranks differ.
cat >"$work/server.py" <<'PY'
import http.server, sys, urllib.parse, zlib
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/tbr":
            query = urllib.parse.parse_qs(url.query)
            rank = zlib.crc32(query.get("q", [""])[0].encode()) % 8
            body = f"Rank_1:1:{rank}\n".encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a: Handler(*a, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
PY
coproc SERVER { exec python3 "$work/server.py" "$work/site"; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"

base="http://127.0.0.1:$port"
for name in garden-notes weekly-links forum-thread diy-blog review-site old-directory; do
  echo "$base/$name.html"
done >"$work/list.txt"
echo "127.0.0.1:$port/missing-page.html" >>"$work/list.txt"

# The window's runs keep the link history: these go to a data folder of their own, not the user's.
export XDG_DATA_HOME="$work/data"
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build_dir/tests/gui/corvenna_screenshot" "$out" "my-shop.example" "$work/list.txt" "$base"
echo "saved $out"
xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build_dir/tests/gui/corvenna_screenshot" "$menu_out" "my-shop.example" "$work/list.txt" "$base" Tools
echo "saved $menu_out"
