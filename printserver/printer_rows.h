// The printer rows of a store: the fields of cdsImpressoras and the printer cache file
// "cdsImpressoras.cds" in the IMP folder that holds them between processes.
#pragma once
#include <string>
#include <vector>

#include "platform/vcl/clientdataset.h"

namespace printserver {

inline constexpr const char* kPrinterCacheFile = "cdsImpressoras.cds";

struct PrinterRow {
  std::string code;     // NRSEQIMPRLOJA: spool files are matched against it
  std::string name;     // NMIMPRLOJA
  std::string port;     // CDPORTAIMPR
  std::string model;    // IDMODEIMPRES: chooses the control sequences
  std::string mapping;  // DSENDPORTA: "server\share" the port is mapped to, empty when none
};

// Gives a client dataset the five string fields of the printer row.
void AddPrinterFields(vcl::TClientDataSet& set);
// A new, empty printer table owned by `owner`.
vcl::TClientDataSet* MakePrinterDataSet(vcl::TComponent* owner, const std::string& name = "cdsImpressoras");
// Writes a printer cache file holding the rows (replacing the file at once). Raises on failure.
void WritePrinterCache(const std::string& path, const std::vector<PrinterRow>& rows);

}  // namespace printserver
