# Horizontal errors of a gpsins-nav trajectory against the simulator's truth.
#
#   awk -f tools/trajectory-errors.awk truth.csv trajectory.csv          rows
#   awk -f tools/trajectory-errors.awk -v summary=1 truth.csv trajectory.csv
#
# Rows, one per cycle: seconds since the first cycle, then the horizontal
# error in metres of the GPS fix (empty without one), of the dead reckoning
# and of the filter estimate, and the last two again at the cycle's clock.
# Summary: the root-mean-square and the largest of each.
#
# Times. A fix is compared with the truth at its own UTC second. The dead
# reckoning and the estimate refer to the time of the fix they were last
# carried by (a cycle between two fixes takes its position from them), plus
# the clock time since: the reading of a fix ends a second or more after the
# fix, and that lag is not an error of the position but of its age. The "at
# the cycle's clock" figures include it: where the navigator says the vehicle
# is when it says so.
#
# Positions are put on a plane through the trajectory's origin (in its
# sidecar trajectory.json), with the Earth's radius the filter uses.
BEGIN {
    FS = ","
    R = 6378140
    D2R = atan2(0, -1) / 180
    n = 0
}

# truth.csv: t, utc (seconds of the day), ..., latitude (15), longitude (16)
NR == FNR {
    if (FNR == 1) next
    u = $2 + 0
    if (n > 0) u = near(u, tu[n - 1])
    tu[n] = u; tlat[n] = $15 + 0; tlon[n] = $16 + 0
    n++
    next
}

# The trajectory's header row: its origin is in the sidecar beside it
# (trajectory.csv -> trajectory.json).
FNR == 1 {
    json = FILENAME
    sub(/\.csv$/, "", json)
    json = json ".json"
    found = 0
    while ((getline l < json) > 0) {
        if (l !~ /"origin"/) continue
        o = l; sub(/.*"latitude": */, "", o); lat0 = o + 0
        o = l; sub(/.*"longitude": */, "", o); lon0 = o + 0
        found = 1
    }
    close(json)
    if (!found) { print "trajectory-errors.awk: no origin in " json > "/dev/stderr"; failed = 1; exit 1 }
    coslat0 = cos(lat0 * D2R)
    next
}
/^cycle/ || n == 0 { next }

{
    # The first row is placed in the day of the truth's first time: the
    # cycle clock and the truth are both times of day, and either may lie
    # past noon or just after midnight.
    c = near($3 + 0, started ? last : tu[0])
    last = c
    if (!started) { first = c; started = 1; prevfix = 1; lag = 0 }
    gps = ""
    if ($4 >= 1 && $7 != "") {
        g = near($6 + 0, c)
        if (truth_at(g)) gps = dist(north($7), east($8))
        if ($4 == 1 && prevfix == 1) lag = c - g
    }
    prevfix = ($4 == 1)
    dr = est = drnow = estnow = ""
    if (truth_at(c - lag)) { dr = dist($10, $11); est = dist($16, $18) }
    if (truth_at(c)) { drnow = dist($10, $11); estnow = dist($16, $18) }
    if (summary) {
        add("gps", gps); add("dr", dr); add("est", est); add("drnow", drnow); add("estnow", estnow)
    } else {
        printf "%.3f,%s,%s,%s,%s,%s\n", c - first, fmt(gps), fmt(dr), fmt(est), fmt(drnow), fmt(estnow)
    }
}

END {
    if (failed) exit 1
    if (!summary) exit
    line("GPS fixes", "gps", "")
    line("dead reckoning", "dr", "drnow")
    line("filter estimate", "est", "estnow")
}

# x near y: the same time of day, in the day that brings it nearest.
function near(x, y) {
    while (x - y > 43200) x -= 86400
    while (y - x > 43200) x += 86400
    return x
}

function north(lat) { return (lat - lat0) * D2R * R }
function east(lon) { return (lon - lon0) * D2R * R * coslat0 }

# The truth at time u into (TN, TE), linearly between its rows; 0 outside.
function truth_at(u,    lo, hi, mid, f) {
    if (u < tu[0] || u > tu[n - 1]) return 0
    lo = 0; hi = n - 1
    while (hi - lo > 1) { mid = int((lo + hi) / 2); if (tu[mid] <= u) lo = mid; else hi = mid }
    f = tu[hi] > tu[lo] ? (u - tu[lo]) / (tu[hi] - tu[lo]) : 0
    TN = north(tlat[lo] + f * (tlat[hi] - tlat[lo]))
    TE = east(tlon[lo] + f * (tlon[hi] - tlon[lo]))
    return 1
}

function dist(x, y) { return sqrt((x - TN) ^ 2 + (y - TE) ^ 2) }
function fmt(e) { return e == "" ? "" : sprintf("%.2f", e) }

function add(k, e) {
    if (e == "") return
    count[k]++; sum[k] += e * e
    if (e > worst[k]) worst[k] = e
}

function rms(k) { return count[k] ? sqrt(sum[k] / count[k]) : 0 }

function line(title, k, now) {
    printf "%-16s %5d  horizontal RMS %8.2f m  largest %8.2f m", title, count[k], rms(k), worst[k]
    if (now != "") printf "   at the cycle's clock: RMS %8.2f m", rms(now)
    printf "\n"
}
