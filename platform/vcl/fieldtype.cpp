#include "platform/vcl/fieldtype.h"

namespace vcl {

const char* FieldTypeName(TFieldType type) {
  static const char* const names[] = {
      "ftUnknown",   "ftString",   "ftSmallint", "ftInteger",    "ftWord",       "ftBoolean",  "ftFloat",
      "ftCurrency",  "ftBCD",      "ftDate",     "ftTime",       "ftDateTime",   "ftBytes",    "ftVarBytes",
      "ftAutoInc",   "ftBlob",     "ftMemo",     "ftGraphic",    "ftFmtMemo",    "ftParadoxOle",
      "ftDBaseOle",  "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
      "ftArray",     "ftReference", "ftDataSet", "ftOraBlob",    "ftOraClob",    "ftVariant",  "ftInterface",
      "ftIDispatch", "ftGuid"};
  static_assert(sizeof(names) / sizeof(names[0]) == ftGuid + 1);
  int i = int(type);
  return i >= 0 && i <= ftGuid ? names[i] : names[0];
}

}  // namespace vcl
