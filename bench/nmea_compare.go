// The other library's side of bench/nmea-compare: the GGA, VTG and RMC
// sentences of whole capture files, held in memory, through a general
// NMEA 0183 library for Go (checksum, fields converted to numbers). It finds
// the sentences with the same scan as bench/nmea_compare.cpp, so that both
// parse the same ones.
//
//	nmea-compare-go verdicts FILE...           one line per sentence
//	nmea-compare-go parse PASSES REPS FILE...  timing of the sentence parse
package main

import (
	"fmt"
	"os"
	"path/filepath"
	"runtime"
	"sort"
	"strconv"
	"strings"
	"time"

	nmea "github.com/adrianmo/go-nmea"
)

// As our session: a longer run without a line end is not a sentence.
const longestSentence = 1000

type capture struct {
	name string
	text string
}

func readCaptures(paths []string) []capture {
	var out []capture
	for _, p := range paths {
		b, err := os.ReadFile(p)
		if err != nil {
			fmt.Fprintln(os.Stderr, "nmea-compare-go:", err)
			os.Exit(2)
		}
		out = append(out, capture{filepath.Base(p), string(b)})
	}
	return out
}

func wantedType(s string) bool {
	if len(s) < 6 || (len(s) > 6 && s[6] != ',' && s[6] != '*') {
		return false
	}
	t := s[3:6]
	return t == "GGA" || t == "VTG" || t == "RMC"
}

// scan calls take(begin, end) for every "$xxGGA", "$xxVTG" or "$xxRMC"
// sentence of text: from its '$' to its CR or LF. One that another '$', the
// text's end or its length cuts first is passed over.
func scan(text string, take func(begin, end int)) {
	at := 0
	for {
		k := strings.IndexByte(text[at:], '$')
		if k < 0 {
			return
		}
		begin := at + k
		p := begin + 1
		for p < len(text) && text[p] != '\r' && text[p] != '\n' && text[p] != '$' {
			p++
		}
		if p < len(text) && text[p] != '$' && p-begin <= longestSentence && wantedType(text[begin:p]) {
			take(begin, p)
		}
		at = p
	}
}

// sink keeps the converted values in use.
var sink float64

// parse returns nil for a sentence the library accepts, and uses its values.
func parse(sentence string) error {
	s, err := nmea.Parse(sentence)
	if err != nil {
		return err
	}
	switch v := s.(type) {
	case nmea.GGA:
		sink += v.Latitude + v.Longitude + v.HDOP + v.Altitude + float64(v.NumSatellites) +
			float64(v.Time.Second)
	case nmea.VTG:
		sink += v.TrueTrack + v.GroundSpeedKnots + v.GroundSpeedKPH
	case nmea.RMC:
		sink += v.Latitude + v.Longitude + v.Speed + v.Course + float64(v.Time.Second) +
			float64(v.Date.DD)
	}
	return nil
}

func verdicts(captures []capture) {
	w := os.Stdout
	for _, c := range captures {
		scan(c.text, func(begin, end int) {
			why := "ok"
			if err := parse(c.text[begin:end]); err != nil {
				why = strings.ReplaceAll(err.Error(), "\t", " ")
			}
			line := 1 + strings.Count(c.text[:begin], "\n")
			fmt.Fprintf(w, "%s\t%d\t%d\t%s\n", c.name, begin, line, why)
		})
	}
}

func median(v []float64) float64 {
	sort.Float64s(v)
	n := len(v)
	if n%2 == 1 {
		return v[n/2]
	}
	return (v[n/2-1] + v[n/2]) / 2
}

// timed runs reps repetitions of passes passes; pass returns the count of
// items it went through. Prints the median, least and most ns per item of a
// repetition. The collector runs before each repetition, untimed.
func timed(what string, passes, reps int, pass func() int) {
	var perItem []float64
	items := 0
	for r := 0; r < reps; r++ {
		runtime.GC()
		items = 0
		start := time.Now()
		for k := 0; k < passes; k++ {
			items += pass()
		}
		spent := time.Since(start)
		perItem = append(perItem, float64(spent.Nanoseconds())/float64(items))
	}
	least, most := perItem[0], perItem[0]
	for _, v := range perItem {
		if v < least {
			least = v
		}
		if v > most {
			most = v
		}
	}
	fmt.Printf("%s items %d ns_median %.1f ns_min %.1f ns_max %.1f\n", what, items/passes,
		median(perItem), least, most)
}

func parseSpeed(captures []capture, passes, reps int) {
	timed("scan", passes, reps, func() int {
		n := 0
		for _, c := range captures {
			scan(c.text, func(begin, end int) {
				if c.text[begin] == '$' {
					n++
				}
			})
		}
		return n
	})
	valid := 0
	timed("parse", passes, reps, func() int {
		n := 0
		valid = 0
		for _, c := range captures {
			scan(c.text, func(begin, end int) {
				n++
				if parse(c.text[begin:end]) == nil {
					valid++
				}
			})
		}
		return n
	})
	fmt.Printf("valid %d\n", valid)
}

func usage() {
	fmt.Fprintln(os.Stderr, "usage: nmea-compare-go verdicts FILE...\n"+
		"       nmea-compare-go parse PASSES REPS FILE...")
	os.Exit(2)
}

func main() {
	if len(os.Args) < 3 {
		usage()
	}
	switch os.Args[1] {
	case "verdicts":
		verdicts(readCaptures(os.Args[2:]))
	case "parse":
		if len(os.Args) < 5 {
			usage()
		}
		passes, err1 := strconv.Atoi(os.Args[2])
		reps, err2 := strconv.Atoi(os.Args[3])
		if err1 != nil || err2 != nil || passes < 1 || reps < 1 {
			usage()
		}
		parseSpeed(readCaptures(os.Args[4:]), passes, reps)
	default:
		usage()
	}
}
