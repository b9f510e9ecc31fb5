# The figures of one gpsins-nav run against the simulator's truth, for
# bench/nav-accuracy to pool over seeds:
#
#   awk -f tools/truth.awk -f bench/accuracy-figures.awk -v outages="T,D;T,D" \
#       -v origin="LAT LON" truth.csv trajectory.csv
#
# Prints one figure a line, its kind first:
#   gps E        horizontal error (m) of each fix, once per fix, against the
#                truth at the fix's own UTC second
#   est E        of the filter estimate of each row, against the truth at the
#                row's clock: where the navigator says the vehicle is when it
#                says so
#   outage E     the same, of the rows inside an outage: from its start until
#                the first row that carries a fix from after it
#   end E        of the last estimate before the first fix after an outage
#   recovery S   seconds from an outage's end until an estimate is back
#                within 1.5 times the run's GPS RMS; "never" if none is
#   sigma N K    N axis errors (north and east of every row), K of them within
#                twice the standard deviation the row reports (var_x, var_y)
#
# Outages are the simulator's: from T seconds after its start, for D seconds;
# the truth's t and utc columns turn them into times of day. Columns are found
# by their header names. The origin of the trajectory's metres is given (it is
# in trajectory.json beside trajectory.csv); tools/truth.awk reads the truth.
# All times are seconds of the UTC day: each is placed in the day that brings
# it nearest to the one before, so a run across midnight (or noon) is read as
# it went.
BEGIN { rows = 0 }

!have_header { if ($0 ~ /(^|,)utc_seconds(,|$)/) { header(C); have_header = 1 }; next }
n == 0 || !have_origin { next }

{
    c = near($(C["utc_seconds"]) + 0, rows ? clock[rows - 1] : tu[0])
    if (!truth_at(c)) next
    clock[rows] = c
    dn = $(C["est_x"]) - TN; de = $(C["est_y"]) - TE
    err[rows] = sqrt(dn * dn + de * de)
    print "est", err[rows]
    axes += 2
    within += (dn * dn <= 4 * $(C["var_x"])) + (de * de <= 4 * $(C["var_y"]))
    fixtime[rows] = ""
    if ($(C["fix"]) >= 1 && $(C["latitude"]) != "") {
        g = near($(C["gps_utc_seconds"]) + 0, c)
        fixtime[rows] = g
        if (!(g in seen) && truth_at(g)) {
            seen[g] = 1
            e = sqrt((north($(C["latitude"])) - TN) ^ 2 + (east($(C["longitude"])) - TE) ^ 2)
            print "gps", e
            gsum += e * e; gcount++
        }
    }
    rows++
}

END {
    print "sigma", axes + 0, within + 0
    limit = gcount ? 1.5 * sqrt(gsum / gcount) : 0
    k = split(outages, list, ";")
    for (i = 1; i <= k; i++) {
        if (split(list[i], od, ",") != 2) continue
        from = utc_of(od[1] + 0); to = utc_of(od[1] + od[2])
        if (from == "" || to == "") continue
        back = -1  # the first row carrying a fix from after the outage
        for (r = 0; r < rows && back < 0; r++) if (fixtime[r] != "" && fixtime[r] >= to) back = r
        # Inside the outage: until that fix is in, or till its end without one.
        for (r = 0; r < rows; r++) {
            if (clock[r] >= from && (back < 0 ? clock[r] < to : r < back)) print "outage", err[r]
        }
        if (back < 0) continue
        if (back > 0 && clock[back - 1] >= from) print "end", err[back - 1]
        done = "never"
        for (r = back; r < rows; r++) if (err[r] <= limit) { done = clock[r] - to; break }
        print "recovery", done
    }
}

# The time of day of the simulator's time s; "" past the truth's end.
function utc_of(s,    i) {
    for (i = 0; i < n; i++) if (tt[i] >= s - 1e-6) return tu[i] + (s - tt[i])
    return ""
}
