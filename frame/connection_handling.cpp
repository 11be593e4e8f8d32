/*
 * Per-call handling for data modules with a database connection; each call's state lives in a
 * CallState stored in the call context. Prepare finds the module's first connection, lets it
 * reselect its server type, starts a trace and disconnects. It then asks each TXSQLStorage to
 * reload its SQL, runs OnActivate to reconnect and may register a session row. Complete runs its
 * clean-up steps in a fixed order and raises the first failure only after all of them ran; Release
 * drops the trace.
 */
#include "frame/connection_handling.h"

#include <memory>

#include "dataaccess/xconnection.h"
#include "frame/auto_object.h"
#include "frame/bug_report.h"
#include "frame/diagnostic_settings.h"
#include "frame/execution_trace.h"
#include "frame/module_info.h"
#include "frame/session_registration.h"
#include "platform/os/codepage.h"
#include "platform/vcl/dataset.h"

namespace frame {
namespace {

// activated and registered tell Complete which of Prepare's steps need undoing.
struct CallState {
  xdb::TXConnection* connection = nullptr;
  std::unique_ptr<TExecuteEvent> trace;
  bool activated = false;
  bool registered = false;
};

// Created on first use and kept in the context, so Prepare, Complete and Release share one state
// per call.
CallState& State(CallContext& context) {
  if (!context.state) context.state = std::make_shared<CallState>();
  return *static_cast<CallState*>(context.state.get());
}

// Only the first connection among the module's components is used.
xdb::TXConnection* FindConnection(vcl::TComponent& dataModule) {
  for (int i = 0; i < dataModule.ComponentCount(); ++i)
    if (auto* c = dynamic_cast<xdb::TXConnection*>(dataModule.Components(i))) return c;
  return nullptr;
}

template <class Step>
void Swallowing(Step step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

CallHandling& DatabaseCallHandling() {
  // One instance serves every server and call; nothing per call is kept in it.
  static ConnectionCallHandling handling;
  return handling;
}

void ConnectionCallHandling::Prepare(CallContext& context) {
  CallState& state = State(context);
  TServerDataModule& dataModule = context.dataModule;
  state.connection = FindConnection(dataModule);
  xdb::TXConnection* connection = state.connection;
  if (connection) {
    // Changing engines while connected reconnects with a connect string meant for the old engine; a
    // failure there is no failure of the call: the activate handler below connects afresh.
    Swallowing([&] { connection->SelectServerType(); });
    state.trace = std::make_unique<TExecuteEvent>(CallTraceMonitor(dataModule.callHandlingState), connection,
                                                  context.identity, context.object, context.dispid);
    // Disconnecting here makes OnActivate connect afresh on each call, under the engine just
    // selected.
    if (connection->Connected()) connection->SetConnected(false);
  }
  for (int i = 0; i < dataModule.ComponentCount(); ++i) {
    vcl::TComponent* component = dataModule.Components(i);
    // Matched by class name, ignoring case, not by type.
    if (os::SameTextIgnoringCase(component->ClassName(), "TXSQLStorage")) component->Dispatch(kRefreshSqlMessage);
  }
  if (connection && !connection->Connected()) {
    // Set before the handler runs, so OnDeactivate runs even when OnActivate failed.
    state.activated = true;
    if (dataModule.OnActivate) Swallowing([&] { dataModule.OnActivate(&dataModule); });
  }
  if (Diagnostics().sessionRegistration && !context.identity.IsEmpty()) {
    SessionRow row;
    row.remoteAddr = context.identity.RemoteAddr();
    row.remoteHost = context.identity.RemoteHost();
    row.remoteAppl = context.identity.RemoteAppl();
    row.remoteOper = context.identity.RemoteOper();
    // The module name is cut to 20 characters.
    row.serverRdm = dataModule.Name().substr(0, 20);
    row.serverDll = LibraryName();
    row.serverMethod = MethodNameOf(context.object, context.dispid);
    row.serverDid = context.dispid;
    // A failed registration leaves registered false, so Complete skips removal.
    state.registered = RegisterSession(connection, context.identity, row);
  }
}

void ConnectionCallHandling::Complete(CallContext& context) {
  CallState& state = State(context);
  xdb::TXConnection* connection = state.connection;
  TServerDataModule& dataModule = context.dataModule;
  // Every step runs whatever the others did; the first failure is raised at the end.
  std::exception_ptr failure;
  auto step = [&](auto&& run) {
    try {
      run();
    } catch (...) {
      // Later failures are dropped; only the first is raised at the end.
      if (!failure) failure = std::current_exception();
    }
  };
  if (connection) {
    step([&] {
      if (!connection->InTransaction()) return;
      // A report that cannot be written is not the caller's failure: the rollback is what matters.
      if (state.trace)
        Swallowing([&] {
          WritePendingTransactionReport({state.trace->DataModuleName(), state.trace->MethodName(),
                                         state.trace->OperatorCode(), state.trace->RemoteHost(),
                                         state.trace->RemoteApplication()});
        });
      try {
        connection->Rollback();
      } catch (...) {
        // A transaction that cannot be rolled back ends with its connection.
        Swallowing([&] { connection->SetConnected(false); });
        // The rollback failure still counts as this step's failure, after the connection is
        // closed.
        throw;
      }
    });
  }
  if (state.registered) step([&] { RemoveSession(connection, context.identity.kind); });
  // Deactivate failures never reach the caller.
  if (state.activated && dataModule.OnDeactivate) Swallowing([&] { dataModule.OnDeactivate(&dataModule); });
  if (connection) {
    step([&] {
      for (int i = 0; i < connection->DataSetCount(); ++i) {
        vcl::TDataSet* dataset = connection->DataSets(i);
        // Closes each dataset left open, so no cursor outlives the call.
        if (dataset && dataset->Active()) dataset->Close();
      }
    });
  }
  if (failure) std::rethrow_exception(failure);
}

void ConnectionCallHandling::Release(CallContext& context) {
  // State may be absent when Prepare never ran; dropping the trace is all that is left.
  if (context.state) State(context).trace.reset();
}

}  // namespace frame
