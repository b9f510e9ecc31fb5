# The simulator's truth, for the scripts that measure a gpsins-nav run against
# it (tools/trajectory-errors.awk). It comes first:
#
#   awk -f tools/truth.awk -f SCRIPT [-v origin="LAT LON"] truth.csv trajectory.csv
#
# It reads truth.csv, the first file (a header, then a row every 0.1 s), into
# n rows: tt (seconds since the simulator started), tu (the time of day,
# each placed in the day that brings it nearest to the one before, so a run
# across midnight or noon is read as it went), tlat and tlon (degrees) and
# tspeed (horizontal, m/s). The script sees only the later files, with `file`
# counting them from 2. Columns are found by the names in the header lines.
# Positions are put on a plane through the origin (set_origin, or -v origin),
# with the Earth's radius the filter uses.
BEGIN {
    FS = ","
    R = 6378140
    D2R = atan2(0, -1) / 180
    n = 0
    if (origin != "") { split(origin, o, " "); set_origin(o[1], o[2]) }
}

FNR == 1 { file++ }

file == 1 {
    if (FNR == 1) { header(T); next }
    u = $(T["utc"]) + 0
    if (n > 0) u = near(u, tu[n - 1])
    tt[n] = $(T["t"]) + 0; tu[n] = u
    tlat[n] = $(T["latitude"]) + 0; tlon[n] = $(T["longitude"]) + 0
    tspeed[n] = sqrt($(T["vel_north"]) ^ 2 + $(T["vel_east"]) ^ 2)
    tyaw[n] = ("yaw" in T) ? $(T["yaw"]) + 0 : 0
    n++
    next
}

# The column numbers of a header line's names, into m.
function header(m,    i) { for (i = 1; i <= NF; i++) m[$i] = i }

function set_origin(lat, lon) {
    lat0 = lat + 0; lon0 = lon + 0; coslat0 = cos(lat0 * D2R); have_origin = 1
}

# x near y: the same time of day, in the day that brings it nearest.
function near(x, y) {
    while (x - y > 43200) x -= 86400
    while (y - x > 43200) x += 86400
    return x
}

function north(lat) { return (lat - lat0) * D2R * R }
function east(lon) { return (lon - lon0) * D2R * R * coslat0 }

# The truth at time of day u into (TN, TE), its speed TS and its heading TH
# (deg from north towards east; 0 without a yaw column), linearly between
# its rows (the heading the short way round); 0 outside them.
function truth_at(u,    lo, hi, mid, f) {
    if (u < tu[0] || u > tu[n - 1]) return 0
    lo = 0; hi = n - 1
    while (hi - lo > 1) { mid = int((lo + hi) / 2); if (tu[mid] <= u) lo = mid; else hi = mid }
    f = tu[hi] > tu[lo] ? (u - tu[lo]) / (tu[hi] - tu[lo]) : 0
    TN = north(tlat[lo] + f * (tlat[hi] - tlat[lo]))
    TE = east(tlon[lo] + f * (tlon[hi] - tlon[lo]))
    TS = tspeed[lo] + f * (tspeed[hi] - tspeed[lo])
    TH = tyaw[lo] + f * wrap180(tyaw[hi] - tyaw[lo])
    return 1
}

# An angle in degrees as -180 to 180.
function wrap180(a) {
    a = a - 360 * int(a / 360)
    if (a > 180) a -= 360
    if (a < -180) a += 360
    return a
}
