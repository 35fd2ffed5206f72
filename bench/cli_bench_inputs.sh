# Shared by the batch comparisons (sourced, not run): the generated 12 MP
# JPEGs and the timing of one run. Expects $count and $data; leaves the
# shell in $data with list.txt naming the inputs and an empty options file.

# 4000 x 3000 pictures, made once and kept; each is the base rolled by a
# different amount, so no two are alike.
make_inputs() {
    mkdir -p "$data/in"
    cd "$data"
    if [ ! -f base.jpg ]; then
        echo "making a 4000 x 3000 base picture..."
        convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -depth 8 -quality 92 base.jpg
    fi
    i=0
    while [ "$i" -lt "$count" ]; do
        f=$(printf 'in/photo-%03d.jpg' "$i")
        [ -f "$f" ] || convert base.jpg -roll "+$((i * 37))+$((i * 23))" -quality 92 "$f"
        i=$((i + 1))
    done
    ls in/photo-*.jpg | head -n "$count" > list.txt
    : > empty.ini
}

# Runs a command in a subshell; prints its wall-clock seconds and the
# processor seconds (user + system) of everything it started. On a busy
# machine the second figure says more than the first.
measure() {
    (
        start=$(date +%s.%N)
        "$@"
        end=$(date +%s.%N)
        times > times.txt # a builtin in a pipeline would count its own children only
        printf '%s %s ' "$start" "$end"
        tail -n 1 times.txt
    ) | awk '{
        cpu = 0
        for (i = 3; i <= 4; ++i) { split($i, t, "m"); cpu += t[1] * 60 + t[2] }
        print $2 - $1, cpu
    }'
}
