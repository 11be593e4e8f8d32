/*
 * Implements the module's class factory and its unload check. CreateInstance rejects an outer
 * object unless IUnknown is requested, and rejects every request once module initialization
 * recorded a failure. Otherwise it creates the data module through the retry loop, wraps it in an
 * automation object that owns it, and hands out the requested interface. Failures come back as
 * HRESULTs, with the message set as the thread's error information.
 */
#include "frame/class_factory.h"

#include <chrono>
#include <exception>

#include "frame/auto_object.h"
#include "frame/bug_report.h"
#include "frame/module_info.h"
#include "platform/com/safecall.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"

namespace frame {
namespace {

std::atomic<int> g_locks{0};

HRESULT Fail(const ServerClass& cls, const std::string& message, HRESULT code) {
  // The error information names the server's ProgID as its source.
  IErrorInfo* info = CreateErrorInfo(os::AnsiToWide(message), os::AnsiToWide(cls.progId), IID_IUnknown);
  SetErrorInfo(0, info);
  if (info) info->Release();
  return code;
}

}  // namespace

int TComponentFactory::ServerLocks() { return g_locks.load(); }

HRESULT TComponentFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TComponentFactory::LockServer(int lock) {
  // An unlock with no lock held is ignored, so the count never drops below zero.
  if (lock) ++g_locks;
  else if (g_locks.load() > 0) --g_locks;
  return S_OK;
}

TServerDataModule* CreateDataModuleWithRetries(const ServerClass& cls) {
  constexpr int kAttempts = 5;
  // Failure 1 writes the report and retries at once; failures 2 to 4 wait one second each; failure
  // 5 is raised. That makes five attempts and about three seconds of waiting.
  for (int failures = 0;;) {
    try {
      return cls.createDataModule();
    } catch (const std::exception& e) {
      ++failures;
      if (failures == kAttempts) throw;
      if (failures == 1) {
        // A report that cannot be written ends the creation with that failure.
        WriteCreationFailureReport(cls, ExceptionClassName(e), e.what());
      } else {
        os::Sleep(std::chrono::milliseconds(1000));
      }
    }
    // Failures outside the ordinary family end the creation at once (they propagate).
  }
}

HRESULT TComponentFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  if (!InitFailure().empty()) return Fail(serverClass_, InitFailure(), E_UNEXPECTED);

  TVCLAutoObject* created = nullptr;
  try {
    // Called before every creation, ahead of the data module's code.
    os::SetProcessDateFormat();
    TServerDataModule* dataModule = CreateDataModuleWithRetries(serverClass_);
    created = new TVCLAutoObject(serverClass_, dataModule, /*ownsDataModule=*/true);
  } catch (const std::exception& e) {
    return Fail(serverClass_, e.what(), E_UNEXPECTED);
  } catch (...) {
    return Fail(serverClass_, "Erro desconhecido ao criar o objeto", E_UNEXPECTED);
  }
  // If the query fails, the Release below drops the only reference and destroys the object and its
  // data module.
  HRESULT hr = created->QueryInterface(iid, object);
  created->Release();  // the interface handed out, if any, holds the object now
  return hr;
}

HRESULT CanUnloadNow() {
  // Both counts must be zero: live objects, and locks taken through LockServer.
  return TVCLAutoObject::LiveObjects() == 0 && TComponentFactory::ServerLocks() == 0 ? S_OK : S_FALSE;
}

}  // namespace frame
