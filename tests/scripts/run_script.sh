#!/bin/sh
# scripts/run.sh builds only the program and leaves standard output to it, so that its JSON can be piped on. Stand-ins
# for cmake, the package check and the program record what the script asks of them; the build's chatter they print
# on standard output, as a real build does.
source_dir="$1"
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $1"; failed=1; }

mkdir -p "$work/bin" "$work/build/app"
cat >"$work/bin/cmake" <<'STANDIN'
#!/bin/sh
echo "cmake $*" >>"$CALLS"
echo "[100%] Built target orvane-update"
STANDIN
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
echo "install ok installed"
STANDIN
cat >"$work/build/app/orvane-update" <<'STANDIN'
#!/bin/sh
echo "$*" >"$ARGS"
echo '{"kind":"result","status":0}'
STANDIN
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query" "$work/build/app/orvane-update"

out=$(CALLS="$work/calls" ARGS="$work/args" PATH="$work/bin:$PATH" ORVANE_BUILD_DIR="$work/build" \
    bash "$source_dir/scripts/run.sh" --simulate --cli --json 2>"$work/err") || fail "run.sh failed: $(cat "$work/err")"
[ "$out" = '{"kind":"result","status":0}' ] || fail "standard output is not the program's alone: $out"
grep -q "Built target" "$work/err" || fail "the build's output does not reach standard error"
[ "$(cat "$work/args")" = "--simulate --cli --json" ] || fail "the program got: $(cat "$work/args")"
grep -q -- "--build $work/build .*--target orvane-update\$" "$work/calls" ||
    fail "the build is not of the program alone: $(cat "$work/calls")"
exit $failed
