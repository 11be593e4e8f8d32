/*
 * A simulated card terminal run as a state machine. phase_ moves from Unconfigured to Idle on
 * Configure, to Running on Start, then to Approved until Finish, or straight back to Idle when a
 * transaction ends any other way. While Running, each Step first hands the caller's answer to
 * TakeAnswer if a field was asked, which sets next_ or records a rejection, then Emit writes one
 * output for next_ and advances it. An answer is therefore judged one call after its question, and
 * a rejection message and the repeated question come on separate steps.
 */
#include "clisitef/terminal.h"

#include <algorithm>
#include <cstring>

#include "clisitef/clisitef.h"

namespace clisitef {
namespace {

// Three wrong answers to the same field end the transaction; tries_ goes back to zero whenever an
// answer is accepted.
constexpr int kMaxTries = 3;

std::string TwoDigits(int v) { return {char('0' + v / 10 % 10), char('0' + v % 10)}; }

}  // namespace

// strnlen stops at size, so a buffer with no zero byte is read only up to its end.
std::string_view StepIo::Answer() const { return std::string_view(buffer, strnlen(buffer, size_t(size))); }

void StepIo::Write(int cmd, int field, int min, int max, std::string_view text) const {
  *comando = cmd;
  *tipoCampo = field;
  *tamMinimo = min;
  *tamMaximo = max;
  // Usable guarantees size >= 1, so size - 1 cannot wrap; with size 1 only the zero byte is
  // written.
  size_t n = std::min(text.size(), size_t(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The three checks run in this order and the first failure decides the code; nothing is stored
// until all three pass. Setting Idle drops a Running or Approved transaction without any Finish
// outcome.
int Terminal::Configure(const char* address, const char* store, const char* terminal) {
  if (!ValidAddressList(TextOf(address))) return CLISITEF_BAD_ADDRESS;
  if (!ValidStoreId(TextOf(store))) return CLISITEF_BAD_STORE;
  if (!ValidTerminalId(TextOf(terminal))) return CLISITEF_BAD_TERMINAL;
  store_ = TextOf(store);
  terminal_ = TextOf(terminal);
  phase_ = Phase::Idle;
  nsuCounter_ = 0;
  nsu_.clear();
  maskedCard_.clear();
  return CLISITEF_OK;
}

int Terminal::Start(const StartArgs& args, const Date& today, const Time& now) {
  if (phase_ == Phase::Unconfigured) return CLISITEF_NOT_CONFIGURED;
  // Approved also counts as busy: an approved transaction must go through Finish, or a new
  // Configure, before the next Start.
  if (phase_ != Phase::Idle) return CLISITEF_BUSY;
  if (args.function != CLISITEF_FUNC_CREDIT && args.function != CLISITEF_FUNC_DEBIT) return CLISITEF_BAD_FUNCTION;
  std::optional<int64_t> cents = ParseAmount(TextOf(args.amount));
  if (!cents) return CLISITEF_BAD_AMOUNT;
  // A null or empty date falls back to today, while a non-empty malformed one yields nullopt and
  // the call fails.
  std::optional<Date> date = args.date && *args.date ? ParseFiscalDate(args.date) : today;
  std::optional<Time> time = args.time && *args.time ? ParseFiscalTime(args.time) : now;
  if (!date || !time) return CLISITEF_BAD_FISCAL_DATE;

  function_ = args.function;
  cents_ = *cents;
  coupon_ = TextOf(args.coupon);
  date_ = *date;
  time_ = *time;
  next_ = Next::Title;
  asked_ = Field::None;
  tries_ = 0;
  maskedCard_.clear();
  // Installments start at 1 for every function, so the title step, which comes before any
  // installments are asked, reads "VENDA CREDITO" or "VENDA DEBITO".
  installments_ = 1;
  phase_ = Phase::Running;
  return CLISITEF_CONTINUE;
}

int Terminal::Step(const StepIo& io, int continua) {
  // The argument check comes before the phase check, so a bad call writes nothing even while a
  // transaction runs. A negative continua cancels at any step, whatever was asked.
  if (!io.Usable()) return CLISITEF_BAD_STEP_ARGS;
  if (phase_ != Phase::Running) return CLISITEF_NO_TRANSACTION;
  if (continua < 0) return End(io, CLISITEF_CANCELLED, "OPERACAO CANCELADA");
  // The buffer is read only when the previous step asked for a field; after a title or message its
  // content is ignored.
  if (asked_ != Field::None) TakeAnswer(io.Answer());
  return Emit(io);
}

FinishOutcome Terminal::Finish(int confirma) {
  FinishOutcome outcome = FinishOutcome::NoTransaction;
  // Any confirma other than 1 undoes. nsu_ is left in place so the caller can trace which
  // transaction was confirmed or undone.
  if (phase_ == Phase::Approved) outcome = confirma == 1 ? FinishOutcome::Confirmed : FinishOutcome::Undone;
  if (phase_ == Phase::Running) outcome = FinishOutcome::Aborted;
  if (outcome != FinishOutcome::NoTransaction) {
    phase_ = Phase::Idle;
    maskedCard_.clear();
  }
  return outcome;
}

void Terminal::TakeAnswer(std::string_view answer) {
  Field field = asked_;
  // asked_ is cleared first so the same answer is never taken twice; a rejection returns early and
  // so leaves tries_ counting.
  asked_ = Field::None;
  switch (field) {
    case Field::Card:
      if (answer.size() < 13 || answer.size() > 19 || !AllDigits(answer) || !LuhnValid(answer))
        return Reject("CARTAO INVALIDO", Next::AskCard);
      maskedCard_ = MaskCard(answer);
      next_ = Next::AskExpiry;
      break;
    case Field::Expiry:
      if (!ValidExpiry(answer, date_)) return Reject("VALIDADE INVALIDA", Next::AskExpiry);
      next_ = function_ == CLISITEF_FUNC_CREDIT ? Next::AskInstallments : Next::AskConfirm;
      break;
    case Field::Installments: {
      // At most two digits reach stoi, so it cannot throw; "07" gives 7, while "13" and "" are
      // rejected.
      int n = answer.size() <= 2 && AllDigits(answer) ? std::stoi(std::string(answer)) : 0;
      if (n < 1 || n > 12) return Reject("NUMERO DE PARCELAS INVALIDO", Next::AskInstallments);
      installments_ = n;
      next_ = Next::AskConfirm;
      break;
    }
    case Field::Confirmation:
      if (answer == "1") {
        next_ = Next::Clear;
      } else if (answer == "0") {
        next_ = Next::Cancel;
      } else {
        return Reject("OPCAO INVALIDA", Next::AskConfirm);
      }
      break;
    case Field::None:
      break;
  }
  tries_ = 0;
}

void Terminal::Reject(const char* message, Next askAgain) {
  rejection_ = message;
  // A third wrong card number makes tries_ 3, so the next step shows "CARTAO INVALIDO" and the one
  // after ends with CLISITEF_TOO_MANY_ERRORS instead of asking again.
  afterRejection_ = ++tries_ >= kMaxTries ? Next::TooManyErrors : askAgain;
  next_ = Next::Rejected;
}

int Terminal::Emit(const StepIo& io) {
  switch (next_) {
    case Next::Title:
      io.Write(CLISITEF_CMD_TITLE, CLISITEF_FIELD_NONE, 0, 0, SaleName() + " " + AmountText(cents_));
      next_ = Next::AskCard;
      break;
    case Next::AskCard:
      io.Write(CLISITEF_CMD_READ_FIELD, CLISITEF_FIELD_CARD_NUMBER, 13, 19, "DIGITE O NUMERO DO CARTAO");
      asked_ = Field::Card;
      break;
    case Next::AskExpiry:
      io.Write(CLISITEF_CMD_READ_FIELD, CLISITEF_FIELD_EXPIRY, 4, 4, "DIGITE A VALIDADE (MMAA)");
      asked_ = Field::Expiry;
      break;
    case Next::AskInstallments:
      io.Write(CLISITEF_CMD_READ_FIELD, CLISITEF_FIELD_INSTALLMENTS, 1, 2, "NUMERO DE PARCELAS (1 A 12)");
      asked_ = Field::Installments;
      break;
    case Next::AskConfirm: {
      std::string question = "CONFIRMA " + AmountText(cents_);
      if (function_ == CLISITEF_FUNC_CREDIT && installments_ > 1) question += " EM " + std::to_string(installments_) + "X";
      io.Write(CLISITEF_CMD_YES_NO, CLISITEF_FIELD_CONFIRMATION, 1, 1, question + "?");
      asked_ = Field::Confirmation;
      break;
    }
    case Next::Rejected:
      io.Write(CLISITEF_CMD_MSG_BOTH, CLISITEF_FIELD_NONE, 0, 0, rejection_);
      next_ = afterRejection_;
      break;
    case Next::Clear:
      io.Write(CLISITEF_CMD_CLEAR_BOTH, CLISITEF_FIELD_NONE, 0, 0, "");
      next_ = Next::Wait;
      break;
    case Next::Wait:
      io.Write(CLISITEF_CMD_MSG_OPERATOR, CLISITEF_FIELD_NONE, 0, 0, "AGUARDE, TRANSACAO EM ANDAMENTO");
      // The simulated issuer declines every amount whose cents are 51.
      if (cents_ % 100 == 51) {
        next_ = Next::Decline;
      } else {
        // The counter is taken modulo 1000000 and padded to six digits: counter 42 gives "000042",
        // and the authorization sent next is its reverse, "240000". A declined amount takes no
        // NSU.
        nsu_ = std::to_string(++nsuCounter_ % 1000000);
        nsu_.insert(0, 6 - nsu_.size(), '0');
        next_ = Next::SendNsu;
      }
      break;
    case Next::SendNsu:
      io.Write(CLISITEF_CMD_DATA, CLISITEF_FIELD_NSU, 0, 0, nsu_);
      next_ = Next::SendAuthorization;
      break;
    case Next::SendAuthorization:
      io.Write(CLISITEF_CMD_DATA, CLISITEF_FIELD_AUTHORIZATION, 0, 0, std::string(nsu_.rbegin(), nsu_.rend()));
      next_ = Next::SendMaskedCard;
      break;
    case Next::SendMaskedCard:
      io.Write(CLISITEF_CMD_DATA, CLISITEF_FIELD_MASKED_CARD, 0, 0, maskedCard_);
      next_ = Next::SendCustomerReceipt;
      break;
    case Next::SendCustomerReceipt:
      io.Write(CLISITEF_CMD_DATA, CLISITEF_FIELD_CUSTOMER_RECEIPT, 0, 0, Receipt("VIA CLIENTE"));
      next_ = Next::SendStoreReceipt;
      break;
    case Next::SendStoreReceipt:
      io.Write(CLISITEF_CMD_DATA, CLISITEF_FIELD_STORE_RECEIPT, 0, 0, Receipt("VIA ESTABELECIMENTO"));
      next_ = Next::Approve;
      break;
    case Next::Approve:
      return End(io, CLISITEF_OK, "TRANSACAO APROVADA");
    case Next::Decline:
      return End(io, CLISITEF_DECLINED, "TRANSACAO NEGADA");
    case Next::Cancel:
      return End(io, CLISITEF_CANCELLED, "OPERACAO CANCELADA");
    case Next::TooManyErrors:
      return End(io, CLISITEF_TOO_MANY_ERRORS, "DADOS INVALIDOS - TRANSACAO CANCELADA");
  }
  return CLISITEF_CONTINUE;
}

// Every end writes a final data step with no field. Only approval keeps the masked card and waits
// in Approved for Finish; any other result returns to Idle, so a later Finish reports no
// transaction.
int Terminal::End(const StepIo& io, int result, const char* text) {
  io.Write(CLISITEF_CMD_DATA, CLISITEF_FIELD_NONE, 0, 0, text);
  asked_ = Field::None;
  if (result == CLISITEF_OK) {
    phase_ = Phase::Approved;
  } else {
    phase_ = Phase::Idle;
    maskedCard_.clear();
  }
  return result;
}

std::string Terminal::SaleName() const {
  if (function_ == CLISITEF_FUNC_DEBIT) return "VENDA DEBITO";
  if (installments_ > 1) return "VENDA CREDITO PARCELADA " + std::to_string(installments_) + "X";
  return "VENDA CREDITO";
}

// Lines are separated by LF with none after the last; a single-installment credit sale gets " A
// VISTA", and the CUPOM line appears only when a coupon was given.
std::string Terminal::Receipt(const char* copy) const {
  std::string text = std::string(copy) + "\n";
  text += "LOJA " + store_ + " TERMINAL " + terminal_ + "\n";
  text += (function_ == CLISITEF_FUNC_CREDIT && installments_ == 1 ? SaleName() + " A VISTA" : SaleName()) + "\n";
  text += "CARTAO " + maskedCard_ + "\n";
  text += "VALOR " + AmountText(cents_) + "\n";
  text += TwoDigits(date_.day) + "/" + TwoDigits(date_.month) + "/" + std::to_string(date_.year) + " " +
          TwoDigits(time_.hour) + ":" + TwoDigits(time_.minute) + ":" + TwoDigits(time_.second) + "\n";
  text += "NSU " + nsu_ + " AUT " + std::string(nsu_.rbegin(), nsu_.rend());
  if (!coupon_.empty()) text += "\nCUPOM " + coupon_;
  return text;
}

}  // namespace clisitef
