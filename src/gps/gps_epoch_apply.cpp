// One epoch into the GpsFix record: the checked values of its GGA, course
// and speed from the epoch's VTG or RMC, the double-precision position
// beside the record, the console report and the two GPS logs.
#include <cstdio>
#include <cstring>

#include "gps/nmea.h"
#include "platform/platform.h"

namespace gps {

void write_data_line(std::FILE* data, const GpsFix& fix) {
    std::fprintf(data, "%ld %ld %ld %f %d %f %f %d %f %d %d\n", static_cast<long>(fix.localHour),
                 static_cast<long>(fix.localMinute), static_cast<long>(fix.localSecond),
                 static_cast<double>(fix.latitude), static_cast<int>(fix.latDegrees),
                 static_cast<double>(fix.latMinutes), static_cast<double>(fix.longitude),
                 static_cast<int>(fix.lonDegrees), static_cast<double>(fix.lonMinutes),
                 static_cast<int>(truncate_to_int32(fix.arcDeg)),
                 static_cast<int>(truncate_to_int32(fix.groundSpeed)));
}

namespace {

void set_text(char (&out)[4], const char* text) {
    std::memset(out, 0, sizeof out);
    std::strncpy(out, text, sizeof out - 1);
}

// Course and speed as the VTG's true course and km/h fields hold them (an
// RMC's knots converted). What the epoch does not give is 0 with an empty
// letter, never an earlier epoch's value.
void apply_course(const CourseValues* c, GpsFix& fix) {
    const bool course = c && c->valid && c->has_course;
    const bool speed = c && c->valid && c->has_speed;
    fix.arcDeg = course ? static_cast<float>(c->course) : 0.0f;
    set_text(fix.arcDegRef, course ? "T" : "");
    fix.groundSpeed = speed ? static_cast<float>(c->speed_kmh) : 0.0f;
    set_text(fix.groundSpeedUnit, speed ? "K" : "");
}

}  // namespace

void set_fix(const GgaValues& gga, const CourseValues* course, GpsFix& fix) {
    if (gga.has_time) fix.utcTime = truncate_to_int32(gga.time);
    apply_time_rule(fix);
    if (gga.has_position) {
        fix.latitude = gga.latitude_ddmm;
        apply_degree_rule(fix.latitude, fix.latDegrees, fix.latMinutes);
        fix.longitude = gga.longitude_ddmm;
        apply_degree_rule(fix.longitude, fix.lonDegrees, fix.lonMinutes);
    }
    const char latitude_hemisphere[2] = {gga.latitude_hemisphere, '\0'};
    const char longitude_hemisphere[2] = {gga.longitude_hemisphere, '\0'};
    set_text(fix.latDirection, latitude_hemisphere);
    set_text(fix.lonDirection, longitude_hemisphere);
    fix.positionFix = gga.quality < 0 ? 0 : gga.quality;
    fix.satelliteNo = gga.satellites < 0 ? 0 : gga.satellites;
    if (gga.has_altitude) fix.altitude = gga.altitude;
    set_text(fix.altitudeUnit, gga.altitude_unit.c_str());
    apply_course(course, fix);
}

bool apply_epoch(const Sentence& gga, const GgaValues& values, const Sentence* course,
                 const CourseValues* course_values) {
    const std::string gga_line = gga.text + "\r\n";
    const std::string course_line = course ? course->text + "\r\n" : std::string();
    std::printf("\nExtracted\n");
    print_received("%s", gga_line.c_str(), gga_line.size());
    print_received("%s", course_line.c_str(), course_line.size());

    std::FILE* data = platform::open_log_file("gps_data.txt", "a", platform::LogOpen::quiet);
    std::FILE* log = platform::open_log_file("gps_log.txt", "a", platform::LogOpen::quiet);
    if (log) std::fprintf(log, "%s%s", gga_line.c_str(), course_line.c_str());

    set_fix(values, course ? course_values : nullptr, gps_fix);
    print_gga_fields(gps_fix);
    if (values.has_position) {
        gps_position.latitude = values.latitude;
        gps_position.longitude = values.longitude;
        gps_position.fix_latitude = gps_fix.latitude;
        gps_position.fix_longitude = gps_fix.longitude;
    }

    const bool usable = values.has_position && gps_position_fix(gps_fix);
    if (usable && data) write_data_line(data, gps_fix);
    platform::close_log_file(data);
    platform::close_log_file(log);
    if (usable) std::printf("\nGPS String processed");
    return usable;
}

}  // namespace gps
