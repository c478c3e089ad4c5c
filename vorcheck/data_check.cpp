// The data file's part of the check (see check_parts.h): header, field descriptors,
// record count and the bytes behind the last record.
#include <algorithm>
#include <cctype>

#include "engine/db_errors.h"
#include "engine/dbf_table.h"
#include "engine/engine_settings.h"
#include "engine/records_present.h"
#include "db/new_log.h"
#include "vorcheck/check_parts.h"

namespace checker::detail {

namespace {

constexpr uint8_t DescriptorEnd = 0x0D;
constexpr int64_t DescriptorSize = 32;

uint32_t Le32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint16_t Le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }

// The descriptors from byte 32 up to the 0x0D terminator or the last whole slot, as the
// engine reads them (whatever the header length says). Offsets follow from the lengths.
// ended tells whether the terminator was found; tooMany whether more descriptors follow
// than the engine takes.
std::vector<Field> ReadFields(const uint8_t* b, size_t size, bool& ended, bool& tooMany) {
  std::vector<Field> fields;
  ended = false;
  tooMany = false;
  int offset = 1;
  for (size_t at = size_t(engine::HeaderSize); at < size; at += size_t(DescriptorSize)) {
    if (b[at] == DescriptorEnd) {
      ended = true;
      break;
    }
    if (at + size_t(DescriptorSize) > size) break;
    if (fields.size() >= size_t(engine::LargestFieldCount)) {
      tooMany = true;
      break;
    }
    Field f;
    size_t n = 0;
    while (n < 10 && b[at + n] != '\0') ++n;
    f.Name.assign(reinterpret_cast<const char*>(b + at), n);
    f.Type = char(b[at + 11]);
    f.Length = b[at + 16];
    f.Offset = offset;
    offset += f.Length;
    fields.push_back(f);
  }
  return fields;
}

// The fields of the log table (the ones vornewlog writes).
const std::vector<Field>& LogTableFields() {
  static const std::vector<Field> fields = [] {
    const std::string model = tools::EmptyLogTable(2000, 1, 1);
    bool ended, tooMany;
    return ReadFields(reinterpret_cast<const uint8_t*>(model.data()), model.size(), ended,
                      tooMany);
  }();
  return fields;
}

}  // namespace

bool CheckDataHeader(CheckResult& r, WindowReader& data, DataLayout& layout) {
  const size_t headerArea = size_t(engine::HeaderSize + DescriptorSize * (engine::LargestFieldCount + 1));
  size_t got = 0;
  const uint8_t* b = View(data, 0, headerArea, got);
  if (b == nullptr) {
    Add(r, LineKind::Fatal, Fmt("%s: %s", data.File.Path.c_str(), engine::DbErrorText(data.Error)));
    return false;
  }
  if (got < size_t(engine::HeaderSize)) {
    Add(r, LineKind::Fatal,
        Fmt("VRN5.DBF is %lld bytes, shorter than the 32-byte header",
            static_cast<long long>(data.Size)));
    return false;
  }
  layout.Version = b[0];
  if ((layout.Version & 0x07) != 3) {
    Add(r, LineKind::Fatal,
        Fmt("VRN5.DBF: version byte 0x%02X is not a dBASE III data file", layout.Version));
    return false;
  }
  layout.Count = int32_t(Le32(b + 4));
  layout.HeaderLength = Le16(b + 8);
  layout.RecordLength = Le16(b + 10);
  bool ended = false, tooMany = false;
  layout.Fields = ReadFields(b, got, ended, tooMany);
  const std::vector<Field>& fields = layout.Fields;
  Add(r, LineKind::Ok,
      Fmt("VRN5.DBF: version 0x%02X, %zu fields, header length %lld, record length %lld",
          layout.Version, fields.size(), static_cast<long long>(layout.HeaderLength),
          static_cast<long long>(layout.RecordLength)));

  // Records can be read, and so repaired, only where the header describes them: the
  // descriptors end in their terminator, no field is empty, the record length is the
  // delete flag and the fields, and the header length is that of the descriptors and the
  // terminator (one more byte where early dBASE III wrote a NUL after it). The engine
  // takes some of these more loosely; a repair made from a wrong length would write
  // over records.
  const char* damage = "VRN5.DBF: the header is damaged, so no record can be found in the file: ";
  const auto zero = std::find_if(fields.begin(), fields.end(), [](const Field& f) { return f.Length == 0; });
  if (tooMany) {
    Add(r, LineKind::Fatal,
        Fmt("%smore than %d field descriptors", damage, engine::LargestFieldCount));
    return false;
  }
  if (zero != fields.end()) {
    Add(r, LineKind::Fatal,
        Fmt("%sfield \"%s\" has length 0", damage, Printable(zero->Name).c_str()));
    return false;
  }
  int64_t fieldBytes = 1;
  for (const Field& f : fields) fieldBytes += f.Length;
  const int64_t descriptorsEnd = engine::HeaderSize + DescriptorSize * int64_t(fields.size()) + 1;
  if (!ended || layout.RecordLength != fieldBytes || layout.HeaderLength < descriptorsEnd ||
      layout.HeaderLength > descriptorsEnd + 1 || layout.HeaderLength > data.Size) {
    Add(r, LineKind::Fatal,
        Fmt("%sheader length %lld and record length %lld do not fit the %zu field "
            "descriptors%s (%lld bytes a record, the descriptors and their terminator "
            "%lld bytes) and the file's %lld bytes",
            damage, static_cast<long long>(layout.HeaderLength),
            static_cast<long long>(layout.RecordLength), fields.size(),
            ended ? "" : " (no terminator after them)", static_cast<long long>(fieldBytes),
            static_cast<long long>(descriptorsEnd), static_cast<long long>(data.Size)));
    return false;
  }

  const std::vector<Field>& expected = LogTableFields();
  // Names compare as the engine finds them, without regard to letter case.
  const auto sameName = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y));
           });
  };
  bool layoutOk = fields.size() == expected.size();
  for (size_t i = 0; layoutOk && i < fields.size(); ++i)
    layoutOk = sameName(fields[i].Name, expected[i].Name) && fields[i].Length == expected[i].Length;
  for (size_t i = 0; i < fields.size() && layout.MemoField < 0; ++i)
    if (sameName(fields[i].Name, "MEMOFLD")) layout.MemoField = int(i);
  if (layoutOk) {
    Add(r, LineKind::Ok, "VRN5.DBF: the 23 fields of the log table, in order");
  } else {
    Add(r, LineKind::Problem,
        "VRN5.DBF: the fields are not the log table's 23 (FN01 to FN17, the dates and "
        "times, MEMOFLD); vorlan will not show this file correctly");
  }
  return true;
}

bool CheckRecordCount(CheckResult& r, WindowReader& data, DataLayout& layout) {
  const int64_t count = layout.Count;
  if (count < 0) {
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBF: record count %lld is negative", static_cast<long long>(count)));
  }
  const int64_t wholeInFile = (data.Size - layout.HeaderLength) / layout.RecordLength;
  const int64_t present = engine::RecordsPresent(count, wholeInFile, [&](int64_t n) {
    size_t got = 0;
    const uint8_t* flag = View(data, layout.HeaderLength + n * layout.RecordLength, 1, got);
    return flag != nullptr && got == 1 ? int(*flag) : -1;
  });
  if (data.Error != 0) {
    Add(r, LineKind::Fatal, Fmt("%s: %s", data.File.Path.c_str(), engine::DbErrorText(data.Error)));
    return false;
  }
  layout.Present = present;
  if (count == present) {
    Add(r, LineKind::Ok,
        Fmt("VRN5.DBF: record count %lld matches the whole records in the file",
            static_cast<long long>(count)));
    return true;
  }
  Add(r, LineKind::Problem,
      count > present
          ? Fmt("VRN5.DBF: the header counts %lld records, the file holds %lld whole "
                "records (a write that did not finish?)",
                static_cast<long long>(count), static_cast<long long>(present))
          : Fmt("VRN5.DBF: the header counts %lld records, but %lld whole records follow "
                "the header (an append whose count was not written?)",
                static_cast<long long>(count), static_cast<long long>(present)));
  if (present <= INT32_MAX) {
    r.FixRecordCount = true;
    r.RecordCountWanted = int32_t(present);
  }
  return true;
}

bool CheckTail(CheckResult& r, WindowReader& data, const DataLayout& layout) {
  // Behind the last record: end marks (written by every append), nothing else.
  const int64_t tail = layout.HeaderLength + layout.Present * layout.RecordLength;
  const int64_t after = std::max<int64_t>(data.Size - tail, 0);
  int64_t marks = 0;
  for (bool more = true; more && tail + marks < data.Size;) {
    size_t got = 0;
    const uint8_t* b = ViewSome(data, tail + marks, WindowBytes, got);
    if (b == nullptr) {
      Add(r, LineKind::Fatal, Fmt("%s: %s", data.File.Path.c_str(), engine::DbErrorText(data.Error)));
      return false;
    }
    if (got == 0) break;
    const size_t run = size_t(std::find_if(b, b + got, [](uint8_t c) { return c != 0x1A; }) - b);
    marks += int64_t(run);
    more = run == got;
  }
  if (after == 0) {
    Add(r, LineKind::Note, "VRN5.DBF: no end mark (0x1A) behind the last record");
  } else if (marks == after) {
    Add(r, LineKind::Ok,
        Fmt("VRN5.DBF: %lld end mark(s) behind the last record", static_cast<long long>(marks)));
  } else if (marks > 0) {
    Add(r, LineKind::Note,
        Fmt("VRN5.DBF: %lld end mark(s) behind the last record, then %lld byte(s) left from "
            "an earlier record", static_cast<long long>(marks),
            static_cast<long long>(after - marks)));
  } else {
    Add(r, LineKind::Problem,
        Fmt("VRN5.DBF: %lld byte(s) behind the last record are left from a record that "
            "was not written whole, with no end mark before them; other dBASE readers "
            "may take them for a record", static_cast<long long>(after)));
    r.FixEndMark = true;
    r.EndMarkAt = tail;
  }
  return true;
}

}  // namespace checker::detail
