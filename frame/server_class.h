// What a server module registers: its one creatable class, the dual interface's type table and the
// function that makes a fresh data module.
#pragma once
#include <functional>
#include <string>

#include "platform/com/dispatch.h"

namespace frame {

class TServerDataModule;
class CallHandling;

struct ServerClass {
  std::string coclassName;   // rdmPrint
  std::string typeLibName;   // Vopri
  std::string progId;        // Vopri.rdmPrint
  CLSID clsid;
  GUID libid;
  int versionMajor = 1, versionMinor = 0;
  const com::InterfaceDesc* dispatch = nullptr;  // the dual interface's type table
  std::function<TServerDataModule*()> createDataModule;
  CallHandling* callHandling = nullptr;  // null: the frame's no-op handling
};

}  // namespace frame
