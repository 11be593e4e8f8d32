/*
 * Compares field and parameter names without regard to letter case, and turns field types into
 * their enumerator names.
 */
#include "platform/vcl/fieldtype.h"

#include "platform/os/codepage.h"

namespace vcl {

bool SameName(std::string_view a, std::string_view b) {
  // Folding keeps lengths, so names of other lengths differ at once.
  return a.size() == b.size() && (a == b || os::SameTextIgnoringCase(a, b));
}

const char* FieldTypeName(TFieldType type) {
  static const char* const names[] = {
      "ftUnknown",   "ftString",   "ftSmallint", "ftInteger",    "ftWord",       "ftBoolean",  "ftFloat",
      "ftCurrency",  "ftBCD",      "ftDate",     "ftTime",       "ftDateTime",   "ftBytes",    "ftVarBytes",
      "ftAutoInc",   "ftBlob",     "ftMemo",     "ftGraphic",    "ftFmtMemo",    "ftParadoxOle",
      "ftDBaseOle",  "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
      "ftArray",     "ftReference", "ftDataSet", "ftOraBlob",    "ftOraClob",    "ftVariant",  "ftInterface",
      "ftIDispatch", "ftGuid"};
  // Keeps the table in step with the enumeration, so adding a type without adding its name here
  // fails to compile.
  static_assert(sizeof(names) / sizeof(names[0]) == ftGuid + 1);
  int i = int(type);
  // Negative values and values past ftGuid both fall back to the first entry.
  return i >= 0 && i <= ftGuid ? names[i] : names[0];
}

}  // namespace vcl
