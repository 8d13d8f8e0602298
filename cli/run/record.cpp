// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/record.h"

#include <cstdio>

namespace tervolt::cli {
namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one (overlong forms and surrogates included).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // Bytes are compared as unsigned, since a plain char may be signed and would make everything
    // from 0x80 up negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // This range holds for most leads; the four leads that narrow it below do so because part of
    // it would give a code point UTF-8 forbids.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // 0x80 to 0xBF can only continue a sequence, and 0xC0 and 0xC1 could only start overlong
    // forms, so none of them matches a branch and the result is 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        // Above 0x8F this lead would pass U+10FFFF, the last code point.
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // The size is tested first, so a sequence cut off by the end of the text gives 0 and nothing
    // past the end is read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

std::string Escaped(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default: {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            return code;
        }
    }
}

std::string Number(double value) {
    char text[32];
    // Three decimals whatever the value, so 3.4 becomes 3.400 in both formats.
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Days since 1970-01-01 to the civil date (the proleptic Gregorian calendar).
void CivilDate(long long days, long long& year, unsigned& month, unsigned& day) {
    // Moves day 0 to 0000-03-01. With years that begin in March the leap day comes last and shifts
    // no other month.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative days makes the division
    // round down, which keeps dayOfEra within 0 to 146096.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460, the 29 February that ends the
    // fourth year, gives 1459 / 365 = 3; undivided by this correction it would count as year 4.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and each five from there hold 153 days. For 1970-01-01
    // dayOfYear is 306, so mp is 10, the day 306 - 306 + 1 = 1 and the month 10 - 9 = 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began the March before, so they belong to the next
    // calendar year.
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    // The loop has no step of its own: each branch must advance i by what it consumed, or it would
    // never end.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) {
            out += Escaped(c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = Utf8Length(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    // For example 5" ring, red becomes "5"" ring, red". Other bytes pass unchanged; unlike
    // JsonString, nothing here checks the encoding.
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string UtcTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const long long msPerDay = 86400000;
    // Rounds down, so that inDay is not negative before 1970: at -1 ms the day is -1 and inDay
    // 86399999, which reads 1969-12-31T23:59:59.999Z.
    const long long days = (ms >= 0 ? ms : ms - msPerDay + 1) / msPerDay;
    const long long inDay = ms - days * msPerDay;
    long long year = 0;
    unsigned month = 0, day = 0;
    CivilDate(days, year, month, day);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year, month,
                  day, inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60, inDay % 1000);
    return text;
}

std::string JsonRecordLine(const BoardRecord& r) {
    // JsonString escapes line breaks inside values, so the only one in the text is the one that
    // ends it. The last three keys appear only when an answer was expected.
    return "{\"started\":" + JsonString(UtcTime(r.started)) +
           ",\"ended\":" + JsonString(UtcTime(r.ended)) + ",\"slot\":" + JsonString(r.slot) +
           ",\"device\":" + JsonString(r.device) + ",\"serial\":" + JsonString(r.serial) +
           ",\"usb\":" + JsonString(r.usb) + ",\"file\":" + JsonString(r.file) +
           ",\"sha256\":" + JsonString(r.sha256) + ",\"speed\":" + JsonString(r.speed) +
           ",\"eeprom\":" + (r.eeprom ? "true" : "false") +
           ",\"try\":" + std::to_string(r.attempt) + ",\"records\":" + std::to_string(r.records) +
           ",\"bytes\":" + std::to_string(r.bytes) + ",\"seconds\":" + Number(r.seconds) +
           ",\"result\":" + JsonString(r.result) + ",\"status\":" + std::to_string(r.status) +
           ",\"reason\":" + JsonString(r.reason) +
           (r.expected.empty() ? std::string()
                               : ",\"expected\":" + JsonString(r.expected) +
                                     ",\"answered\":" + JsonString(r.answered) +
                                     ",\"answer\":" + JsonString(r.answer)) +
           "}\n";
}

std::string CsvHeaderLine() {
    // The names must keep the order of the fields in CsvRecordLine, as nothing else ties the two
    // together.
    return "started,ended,slot,device,serial,usb,file,sha256,speed,eeprom,try,records,bytes,"
           "seconds,result,status,reason\n";
}

std::string CsvRecordLine(const BoardRecord& r) {
    // An empty line marks the first field, which works because that field is a time and so never
    // empty.
    std::string line;
    for (const std::string& field :
         {UtcTime(r.started), UtcTime(r.ended), r.slot, r.device, r.serial, r.usb, r.file, r.sha256,
          r.speed, std::string(r.eeprom ? "yes" : "no"), std::to_string(r.attempt),
          std::to_string(r.records), std::to_string(r.bytes), Number(r.seconds), r.result,
          std::to_string(r.status), r.reason})
        line += (line.empty() ? "" : ",") + CsvField(field);
    return line + "\n";
}

Result<std::unique_ptr<RecordFile>> OpenRecordFile(const std::string& path, RecordFormat format) {
    // The constructor is private and open to this function as a friend; std::make_unique could not
    // call it.
    std::unique_ptr<RecordFile> record(new RecordFile(path, format));
    // Appending only: every write lands at the end whoever else appends,
    // and what is there is never touched.
    if (const int error = record->file_.Open(path))
        return Refusal{path + ": " + AppendErrorText(error)};
    // A record that cannot take even its header is told before any board.
    if (format == RecordFormat::Csv && record->file_.SizeAtOpen() == 0) {
        // Only a file that was empty when opened gets here, so a record continued from an earlier
        // run has no second header among its lines.
        if (const auto why = record->WriteLine(CsvHeaderLine()))
            return Refusal{path + ": " + why->reason};
    }
    return record;
}

std::optional<Refusal> RecordFile::Append(const BoardRecord& record) {
    // The line is built before WriteLine takes the lock, so threads wait on each other for the
    // write alone.
    return WriteLine(format_ == RecordFormat::Csv ? CsvRecordLine(record) : JsonRecordLine(record));
}

std::optional<Refusal> RecordFile::WriteLine(const std::string& line) {
    const std::lock_guard lock(mutex_);
    if (const int error = file_.Append(line)) {
        // Stays set even if later lines succeed. It is atomic because Lost() reads it without the
        // lock.
        lost_ = true;
        return Refusal{AppendErrorText(error)};
    }
    return std::nullopt;
}

}  // namespace tervolt::cli
