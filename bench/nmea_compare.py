#!/usr/bin/python3
"""An interpreted row for bench/nmea-compare: the GGA, VTG and RMC sentences
of whole capture files, held in memory, through a general NMEA 0183 library
for Python (checksum required; the numbers read through the library's own
conversions, which it makes only when a value is asked for). The sentences
are found with the same scan as bench/nmea_compare.cpp.

  nmea_compare.py verdicts FILE...
  nmea_compare.py parse PASSES REPS FILE...
"""
import os
import re
import statistics
import sys
import time

import pynmea2

LONGEST_SENTENCE = 1000  # as our session
TYPES = ("GGA", "VTG", "RMC")


def read_captures(paths):
    # latin-1 keeps every byte as one character, so offsets are byte offsets.
    out = []
    for p in paths:
        with open(p, "rb") as f:
            out.append((os.path.basename(p), f.read().decode("latin-1")))
    return out


# From a '$' up to a CR or LF, with no '$' between: the same rule as the
# byte loop of the compiled sides, in the form Python runs fast.
SENTENCE = re.compile(r"\$[^\r\n$]*(?=[\r\n])")


def scan(text):
    """(begin, end) of every "$xxGGA", "$xxVTG" or "$xxRMC" sentence: from its
    '$' to its CR or LF; one cut first by another '$', the end or its length
    is passed over."""
    for m in SENTENCE.finditer(text):
        begin, end = m.span()
        if (end - begin <= LONGEST_SENTENCE and end - begin >= 6
                and text[begin + 3:begin + 6] in TYPES
                and (end - begin == 6 or text[begin + 6] in ",*")):
            yield begin, end


def parse(sentence):
    """The library's sentence and its numbers; raises what the library raises."""
    m = pynmea2.parse(sentence, check=True)
    t = m.sentence_type
    if t == "GGA":
        return (m.timestamp, m.latitude, m.longitude, m.gps_qual, m.num_sats,
                m.horizontal_dil, m.altitude)
    if t == "VTG":
        return (m.true_track, m.spd_over_grnd_kts, m.spd_over_grnd_kmph)
    return (m.timestamp, m.latitude, m.longitude, m.spd_over_grnd, m.true_course,
            m.datestamp)


def verdicts(captures):
    for name, text in captures:
        for begin, end in scan(text):
            try:
                parse(text[begin:end])
                why = "ok"
            except Exception as e:  # the library's refusal, whatever its kind
                why = "%s: %s" % (type(e).__name__, str(e).replace("\t", " ")[:120])
            print("%s\t%d\t%d\t%s" % (name, begin, 1 + text.count("\n", 0, begin), why))


def timed(what, passes, reps, one_pass):
    per_item = []
    items = 0
    for _ in range(reps):
        items = 0
        start = time.perf_counter_ns()
        for _ in range(passes):
            items += one_pass()
        per_item.append((time.perf_counter_ns() - start) / items)
    print("%s items %d ns_median %.1f ns_min %.1f ns_max %.1f" %
          (what, items // passes, statistics.median(per_item), min(per_item), max(per_item)))


def parse_speed(captures, passes, reps):
    timed("scan", passes, reps,
          lambda: sum(1 for _, text in captures for _ in scan(text)))
    valid = [0]

    def one_pass():
        n = 0
        valid[0] = 0
        for _, text in captures:
            for begin, end in scan(text):
                n += 1
                try:
                    parse(text[begin:end])
                    valid[0] += 1
                except Exception:
                    pass
        return n

    timed("parse", passes, reps, one_pass)
    print("valid %d" % valid[0])


def main(argv):
    if len(argv) >= 3 and argv[1] == "verdicts":
        verdicts(read_captures(argv[2:]))
    elif len(argv) >= 5 and argv[1] == "parse":
        parse_speed(read_captures(argv[4:]), int(argv[2]), int(argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
