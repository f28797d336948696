/*
 * Each write here wraps a call to a shared sql function in a callback and passes it to
 * in_transaction, which the engine supplies. The callback's bool tells the transaction whether the
 * write went through, and the resulting Failure, or nothing on success, goes straight back to the
 * caller.
 */
#include "transacting.h"

namespace record::engine {

template <typename Row>
std::optional<Failure> TransactingRecorder::imported(const Row& row, Imported& imported, Patience& patience) {
    // sql::import counts into this copy because the transaction can still fail after the count has
    // changed, at its commit for one.
    Imported counted = imported;
    std::optional<Failure> failed =
        in_transaction(patience, [&](sql::Session& session) { return sql::import(session, row, counted); });
    if (!failed) imported = counted;
    return failed;
}

std::optional<Failure> TransactingRecorder::import(const Stored& attempt, Imported& imported, Patience& patience) {
    // The parameter hides the method of the same name, so the call needs this->.
    return this->imported(attempt, imported, patience);
}

std::optional<Failure> TransactingRecorder::import(const StoredAllowance& allowance, Imported& imported,
                                                   Patience& patience) {
    return this->imported(allowance, imported, patience);
}

std::optional<Failure> TransactingRecorder::import(const StoredEvent& event, Imported& imported, Patience& patience) {
    return this->imported(event, imported, patience);
}

std::optional<Failure> TransactingRecorder::import(const Amendment& amendment, std::int64_t& id_there,
                                                   Imported& imported, Patience& patience) {
    // Only the totals go through a copy; id_there is handed on directly and is not restored after
    // a failure.
    Imported counted = imported;
    std::optional<Failure> failed = in_transaction(
        patience, [&](sql::Session& session) { return sql::import(session, amendment, id_there, counted); });
    if (!failed) imported = counted;
    return failed;
}

std::optional<Failure> TransactingRecorder::grant(Allowance& allowance, Patience& patience) {
    // The seat comes from the sitter given at construction, not from the caller.
    return in_transaction(patience, [&](sql::Session& session) { return sql::grant(session, allowance, sitter_.seat); });
}

std::optional<Failure> TransactingRecorder::note(const Event& event, Patience& patience) {
    return in_transaction(patience, [&](sql::Session& session) { return sql::record_event(session, event, std::nullopt); });
}

// Of two programs amending at once, the second waits for the first's commit, and then
// finds its amendment.
std::optional<Failure> TransactingRecorder::amend(const Amendment& amendment, std::int64_t over, const Event& event,
                                                  bool& overtaken, std::optional<Amendment>& latest,
                                                  Patience& patience) {
    return in_transaction(patience, [&](sql::Session& session) {
        // The hold must come first and in the same transaction: if it fails, && skips sql::amend
        // and the write fails.
        return amendments_held(session) && sql::amend(session, amendment, over, event, overtaken, latest);
    });
}

}  // namespace record::engine
