# One line of bench/nav-accuracy's table: the figures of a scenario's runs
# (bench/accuracy-figures.awk's lines, all seeds together) pooled.
#
#   cat */figures.txt | awk -v name="SCENARIO" -f bench/accuracy-table.awk
function cell3(k,    i, s, m, p) {
    if (!(k in count)) return sprintf("%-17s", "  -")
    s = 0; m = 0
    for (i = 1; i <= count[k]; i++) { s += v[k, i] ^ 2; if (v[k, i] > m) m = v[k, i] }
    return sprintf("%-17s", num(sqrt(s / count[k])) " " num(p95(k)) " " num(m))
}

# The 95th percentile: the smallest value at least 95% of them do not exceed.
function p95(k,    i, j, t, a, n, at) {
    n = count[k]
    for (i = 1; i <= n; i++) a[i] = v[k, i]
    for (i = 2; i <= n; i++) {  # insertion sort: a few thousand values at most
        t = a[i]
        for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]
        a[j + 1] = t
    }
    at = int(0.95 * n); if (at < 0.95 * n) at++
    return a[at < 1 ? 1 : at]
}

# Mean and largest; "never" as the largest when some run never got there.
function cell2(k, never,    i, s, m) {
    if (!(k in count)) return sprintf("%-11s", never ? "  -  never" : "  -")
    s = 0; m = 0
    for (i = 1; i <= count[k]; i++) { s += v[k, i]; if (v[k, i] > m) m = v[k, i] }
    return sprintf("%-11s", num(s / count[k]) " " (never ? "never" : num(m)))
}

# Four characters: a decimal below 100, whole metres above.
function num(x) { return sprintf(x < 99.95 ? "%4.1f" : "%4.0f", x) }

$1 == "sigma" { axes += $2; within += $3; runs++; next }
$1 == "recovery" && $2 == "never" { never++; next }
{ v[$1, ++count[$1]] = $2 + 0 }

END {
    share = axes ? sprintf("%3.0f%%", 100 * within / axes) : "  -"
    printf "%-36s %s %s %s %s %s %s", name, cell3("gps"), cell3("est"), cell3("outage"),
        cell2("end", 0), cell2("recovery", never), share
    if (runs == 0) printf "  (no run gave figures)"
    printf "\n"
}
