# Horizontal errors of a gpsins-nav trajectory against the simulator's truth.
#
#   awk -f tools/truth.awk -f tools/trajectory-errors.awk truth.csv trajectory.csv      rows
#   awk -f tools/truth.awk -f tools/trajectory-errors.awk -v summary=1 truth.csv trajectory.csv
#
# -v every=N prints every N-th row only, and -v fix_every=M every M-th row
# with a fix too (for a picture of a long run); the summary is always of
# every row.
#
# Rows, one per cycle:
#    1  seconds since the first cycle
#    2  the horizontal error in metres of the GPS fix (empty without one)
#    3  of the dead reckoning        4  of the filter estimate
#    5  of the dead reckoning at the cycle's clock
#    6  of the filter estimate at the cycle's clock
#    7  north and 8 east error of the estimate at the cycle's clock
#    9  twice the standard deviation of the estimate's north and 10 of its
#       east that the row reports; 11 twice sqrt(var north + var east)
#   12  1 with a GPS fix, 0 without
#   13  the estimate's speed and 14 the true speed at the cycle's clock (m/s)
#   15  the estimate's heading error (deg, -180 to 180) and 16 twice its
#       reported standard deviation, where the trajectory has the columns
#       heading and sd_heading (empty otherwise)
# Summary: a header, then the root-mean-square and the largest of each.
#
# Times. A fix is compared with the truth at its own UTC second. The dead
# reckoning and the estimate refer to the time of the fix they were last
# carried by (a cycle between two fixes takes its position from them), plus
# the clock time since: the reading of a fix ends a second or more after the
# fix, and that lag is not an error of the position but of its age. The "at
# the cycle's clock" figures include it: where the navigator says the vehicle
# is when it says so.
#
# Columns are found by the names in the header lines of both files. Positions
# are put on a plane through the trajectory's origin (in trajectory.json
# beside trajectory.csv, or -v origin="LAT LON"); tools/truth.awk reads the
# truth and places it on that plane.

# The trajectory's header row: the origin comes from the sidecar beside it.
file == 2 && FNR == 1 && !have_origin { read_sidecar_origin(FILENAME) }
!have_header { if ($0 ~ /(^|,)utc_seconds(,|$)/) { header(C); have_header = 1 }; next }
n == 0 || !have_origin { next }

{
    # The first row is placed in the day of the truth's first time: the
    # cycle clock and the truth are both times of day, and either may lie
    # past noon or just after midnight.
    c = near($(C["utc_seconds"]) + 0, started ? last : tu[0])
    last = c
    fix = $(C["fix"]) + 0
    if (!started) { first = c; started = 1; prevfix = 1; lag = 0 }
    gps = ""
    if (fix >= 1 && $(C["latitude"]) != "") {
        g = near($(C["gps_utc_seconds"]) + 0, c)
        if (truth_at(g)) gps = dist(north($(C["latitude"])), east($(C["longitude"])))
        if (fix == 1 && prevfix == 1) lag = c - g
    }
    prevfix = (fix == 1)
    x = $(C["x"]); y = $(C["y"]); ex = $(C["est_x"]); ey = $(C["est_y"])
    dr = est = drnow = estnow = en = ee = speed = ""
    if (truth_at(c - lag)) { dr = dist(x, y); est = dist(ex, ey) }
    if (truth_at(c)) {
        drnow = dist(x, y); estnow = dist(ex, ey); en = ex - TN; ee = ey - TE; speed = TS
    }
    he = hs = ""
    if (("heading" in C) && ("sd_heading" in C) && $(C["heading"]) != "" && truth_at(c)) {
        he = wrap180($(C["heading"]) - TH); hs = 2 * $(C["sd_heading"])
    }
    if (summary) {
        add("gps", gps); add("dr", dr); add("est", est); add("drnow", drnow); add("estnow", estnow)
    } else if (keep_row(gps != "")) {
        vx = $(C["var_x"]) + 0; vy = $(C["var_y"]) + 0
        printf "%.3f,%s,%s,%s,%s,%s,%s,%s,%.3f,%.3f,%.3f,%d,%.3f,%s,%s,%s\n", c - first, fmt(gps),
               fmt(dr), fmt(est), fmt(drnow), fmt(estnow), fmt(en), fmt(ee), 2 * sqrt(vx),
               2 * sqrt(vy), 2 * sqrt(vx + vy), (fix >= 1),
               sqrt($(C["est_vx"]) ^ 2 + $(C["est_vy"]) ^ 2), fmt(speed), fmt(he), fmt(hs)
    }
}

END {
    if (failed) exit 1
    if (!summary) exit
    printf "%-16s %5s  %s\n", "horizontal error", "rows",
           "against the truth, at the fix's time (and at the cycle's clock)"
    line("GPS fixes", "gps", "")
    line("dead reckoning", "dr", "drnow")
    line("filter estimate", "est", "estnow")
}

# The origin of trajectory.json for trajectory.csv: its line
#   "origin": {"latitude": LAT, "longitude": LON, "altitude": ALT},
function read_sidecar_origin(csv,    json, l, lat, lon) {
    json = csv; sub(/\.csv$/, "", json); json = json ".json"
    while ((getline l < json) > 0) {
        if (l !~ /"origin"/) continue
        lat = l; sub(/.*"latitude": */, "", lat)
        lon = l; sub(/.*"longitude": */, "", lon)
        set_origin(lat, lon)
    }
    close(json)
    if (!have_origin) {
        print "trajectory-errors.awk: no origin in " json > "/dev/stderr"
        failed = 1
        exit 1
    }
}

# Whether a row is printed: one in `every`, and those with a fix one in
# `fix_every` (fixes come one row in so many: a step of that many would
# keep all of them or none).
function keep_row(with_fix,    keep) {
    keep = !every || drawn++ % every == 0
    if (with_fix && (!fix_every || fixes_drawn++ % fix_every == 0)) keep = 1
    return keep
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
